// HTTP/1.1 pieces shared by the routes: reading one request, the request
// line and its route, and writing a complete answer. No state; any thread.
#ifndef WEB_HTTP_H
#define WEB_HTTP_H

#include <cstddef>
#include <string>

#include "platform/socket.h"

// Request buffer size: at most request_limit bytes of text plus a zero byte.
constexpr int request_buffer_size = 4096;
constexpr int request_limit = request_buffer_size - 1;

// Sends all bytes, as many sends as it takes; false as soon as one send
// returns 0 or less. A zero length sends nothing and succeeds.
bool send_all(socket_handle s, const void* data, std::size_t length);

// Reads until the blank line after the headers has arrived, request_limit
// bytes are in, or the peer closes or fails. The text up to the first zero
// byte.
std::string read_request(socket_handle s);

// The part of the request line between "GET " and the next space (or the end
// of the text); empty when the text does not begin with "GET ".
std::string request_target(const std::string& request_text);

// The target up to its first '?'.
std::string request_path(const std::string& target);

enum class Route { page, state, command, stream, clips, not_found };

// Exact, case-sensitive path match; "/clips" and everything below it are
// the clip routes.
Route route_of_path(const std::string& path);

// "HTTP/1.1 <status>" with Content-Type, Content-Length, no-store and close.
std::string response_header(const char* status, const char* content_type,
                            std::size_t content_length);

// Header, then (when the header went out) the body. The socket stays open.
void send_response(socket_handle s, const char* status, const char* content_type,
                   const void* body, std::size_t length);

#endif
