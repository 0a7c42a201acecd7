// The Motion-JPEG stream, viewer side.
// Threading: each viewer runs serve_stream on its own connection thread; it
// waits on jpeg_ready under the hub mutex, copies the newest picture there and
// sends it with no lock held.
#ifndef WEB_STREAM_H
#define WEB_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "web/hub.h"

// The 120-byte response header of a stream.
extern const char stream_response_header[];
constexpr std::size_t stream_response_header_size = 120;

// "--frame" part header for a JPEG of jpeg_size bytes.
std::string stream_part_header(std::size_t jpeg_size);

// Hands a finished JPEG to the viewers: copies it into latest_jpeg, counts it
// and wakes them. publish_jpeg's handover, also used by tests and benchmarks.
void hand_over_jpeg(WebHub& hub, const std::vector<uint8_t>& jpeg);

// "/stream": sends pictures until the viewer goes or the program stops. Does
// not close s.
void serve_stream(WebHub& hub, socket_handle s);

#endif
