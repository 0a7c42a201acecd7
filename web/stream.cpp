// Threading: serve_stream runs on a viewer's connection thread. It waits on
// jpeg_ready with the hub mutex, copies latest_jpeg there, and sends with no
// lock held, so a slow viewer only skips pictures. hand_over_jpeg runs on the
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
    if (!send_all(s, stream_response_header, stream_response_header_size)) return;
    int32_t viewers = ++hub.viewer_count;
    log_line("web: viewer connected (%d)", viewers);

    uint64_t last_sent = 0;
    std::vector<uint8_t> picture;
    while (!hub.stop_requested.load()) {
        {
            std::unique_lock<std::mutex> lock(hub.mutex);
            hub.jpeg_ready.wait_for(lock, std::chrono::seconds(1), [&] {
                return hub.stop_requested.load() || hub.jpeg_counter != last_sent;
            });
            if (hub.stop_requested.load()) break;
            if (hub.jpeg_counter == last_sent) continue;  // a quiet second: look at the flag
            last_sent = hub.jpeg_counter;
            picture.assign(hub.latest_jpeg.begin(), hub.latest_jpeg.end());
        }
        std::string part = stream_part_header(picture.size());
        if (!send_all(s, part.data(), part.size())) break;
        if (!send_all(s, picture.data(), picture.size())) break;
        if (!send_all(s, "\r\n", 2)) break;
    }

    viewers = --hub.viewer_count;
    log_line("web: viewer disconnected (%d)", viewers);
}
