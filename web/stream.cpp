// Threading: serve_stream runs on a viewer's own thread. It waits for a new
// picture in the hub (at most a second at a time, so that the stop flag and a
// vanished viewer are noticed), gets its own copy there, and sends with no
// lock held, so a slow viewer only skips pictures. Nothing here locks.
#include "web/stream.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "diag/run_log.h"
#include "web/http.h"
#include "web/hub.h"

const char stream_response_header[] =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n"
    "Cache-Control: no-store\r\n"
    "Connection: close\r\n"
    "\r\n";

static_assert(sizeof stream_response_header - 1 == stream_response_header_size,
              "the stream header is 120 bytes");

namespace {

// "--frame" part header for a JPEG of jpeg_size bytes.
std::string stream_part_header(std::size_t jpeg_size) {
    char header[128];
    int n = std::snprintf(header, sizeof header,
                          "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %zu\r\n\r\n",
                          jpeg_size);
    if (n < 0) return std::string();
    return std::string(header);
}

}  // namespace

void serve_stream(WebHub& hub, const std::atomic<bool>& stop, socket_handle s) {
    // Little may wait in the kernel, so a slow link skips to the newest
    // picture instead of queueing old ones.
    bound_send_backlog(s);
    if (!send_all(s, stream_response_header, stream_response_header_size)) return;
    int32_t viewers = ++hub.viewer_count;
    log_line("web: viewer connected (%d)", viewers);

    uint64_t last_sent = 0;
    std::vector<uint8_t> picture;
    std::string part;
    // A browser shows a part only once the next one arrives, so a changed
    // picture is handed over twice. A thread that came late may have missed
    // the first of the two: then it sends the picture again itself, unless a
    // newer one comes within a slot.
    bool repeat_owed = false;
    const auto slot = std::chrono::milliseconds(static_cast<int>(publish_interval * 1000));
    while (!stop.load()) {
        const uint64_t before = last_sent;
        const JpegWait got =
            wait_for_jpeg(hub, stop, last_sent, picture, repeat_owed ? slot : std::chrono::seconds(1));
        if (got == JpegWait::stopped) break;
        // A viewer that left is noticed here even while nothing is
        // published, so the count does not go stale.
        if (peer_has_closed(s)) break;
        if (got == JpegWait::fresh) {
            repeat_owed = before != 0 && last_sent - before > 1;
        } else if (repeat_owed) {
            repeat_owed = false;  // picture still holds what was sent last
        } else {
            continue;
        }
        // One send per part: header, picture and line end.
        part = stream_part_header(picture.size());
        part.append(reinterpret_cast<const char*>(picture.data()), picture.size());
        part.append("\r\n", 2);
        if (!send_all(s, part.data(), part.size())) break;
    }

    viewers = --hub.viewer_count;
    log_line("web: viewer disconnected (%d)", viewers);
}
