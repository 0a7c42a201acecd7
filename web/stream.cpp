// Threading: serve_stream runs on a viewer's own thread. It waits on
// jpeg_ready with the hub mutex (at most a second at a time), copies
// latest_jpeg there, and sends with no lock held, so a slow viewer only skips
// pictures. hand_over_jpeg runs on the
// control loop and holds the mutex only for the copy.
#include "web/stream.h"

#include <chrono>
#include <cstdio>

#include "diag/run_log.h"
#include "web/http.h"

const char stream_response_header[] =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n"
    "Cache-Control: no-store\r\n"
    "Connection: close\r\n"
    "\r\n";

static_assert(sizeof stream_response_header - 1 == stream_response_header_size,
              "the stream header is 120 bytes");

std::string stream_part_header(std::size_t jpeg_size) {
    char header[128];
    int n = std::snprintf(header, sizeof header,
                          "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %zu\r\n\r\n",
                          jpeg_size);
    if (n < 0) return std::string();
    return std::string(header);
}

void hand_over_jpeg(WebHub& hub, const std::vector<uint8_t>& jpeg) {
    {
        std::lock_guard<std::mutex> lock(hub.mutex);
        hub.latest_jpeg.assign(jpeg.begin(), jpeg.end());
        ++hub.jpeg_counter;
    }
    hub.jpeg_ready.notify_all();
}

void serve_stream(WebHub& hub, socket_handle s) {
    // Little may wait in the kernel, so a slow link skips to the newest
    // picture instead of queueing old ones.
    bound_send_backlog(s);
    if (!send_all(s, stream_response_header, stream_response_header_size)) return;
    int32_t viewers = ++hub.viewer_count;
    log_line("web: viewer connected (%d)", viewers);

    uint64_t last_sent = 0;
    std::vector<uint8_t> picture;
    std::string part;
    while (!hub.stop_requested.load()) {
        bool fresh = false;
        {
            std::unique_lock<std::mutex> lock(hub.mutex);
            hub.jpeg_ready.wait_for(lock, std::chrono::seconds(1), [&] {
                return hub.stop_requested.load() || hub.jpeg_counter != last_sent;
            });
            if (hub.stop_requested.load()) break;
            if (hub.jpeg_counter != last_sent) {
                last_sent = hub.jpeg_counter;
                picture.assign(hub.latest_jpeg.begin(), hub.latest_jpeg.end());
                fresh = true;
            }
        }
        // A viewer that left is noticed here even while nothing is
        // published, so the count does not go stale.
        if (peer_has_closed(s)) break;
        if (!fresh) continue;
        // One send per part: header, picture and line end.
        part = stream_part_header(picture.size());
        part.append(reinterpret_cast<const char*>(picture.data()), picture.size());
        part.append("\r\n", 2);
        if (!send_all(s, part.data(), part.size())) break;
    }

    viewers = --hub.viewer_count;
    log_line("web: viewer disconnected (%d)", viewers);
}
