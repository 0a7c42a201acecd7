// The Motion-JPEG stream, viewer side.
// Threading: each viewer runs serve_stream on its own connection thread; it
// takes each new picture from the hub with wait_for_jpeg and sends it with no
// lock held.
#ifndef WEB_STREAM_H
#define WEB_STREAM_H

#include <atomic>
#include <cstddef>

#include "platform/socket.h"
#include "web/hub.h"

// The 120-byte response header of a stream.
extern const char stream_response_header[];
constexpr std::size_t stream_response_header_size = 120;

// "/stream": sends pictures until the viewer goes or stop is set. Does not
// close s.
void serve_stream(WebHub& hub, const std::atomic<bool>& stop, socket_handle s);

#endif
