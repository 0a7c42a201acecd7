// HTTP/1.1 pieces shared by the routes: recognising the end of a request,
// the request line and its route, and writing a complete answer. No state;
// any thread.
#ifndef WEB_HTTP_H
#define WEB_HTTP_H

#include <cstddef>
#include <string>

#include "platform/socket.h"

// At most this many request bytes are read; a request that fills them
// without a blank line is served from them.
constexpr int request_limit = 4095;

// Sends all bytes, as many sends as it takes; false as soon as one send
// returns 0 or less. A zero length sends nothing and succeeds.
bool send_all(socket_handle s, const void* data, std::size_t length);

// True when the received bytes hold the blank line that ends the headers,
// "\r\n\r\n" or "\n\n". Zero bytes are ordinary bytes here.
bool request_is_complete(const std::string& received);

// The part of the request line between "GET " and the next space (or the end
// of the text); empty when the text does not begin with "GET ".
std::string request_target(const std::string& request_text);

// The target up to its first '?'.
std::string request_path(const std::string& target);

enum class Route { page, state, command, stream, clips, not_found };

// Exact, case-sensitive path match; "/clips" and everything below it are
// the clip routes.
Route route_of_path(const std::string& path);

// Routes that answer for as long as the client stays get a thread of their
// own; every other route is a short answer served by the worker threads.
bool route_is_long_lived(Route route);

// "HTTP/1.1 <status>" with Content-Type, Content-Length, no-store and close.
std::string response_header(const char* status, const char* content_type,
                            std::size_t content_length);

// Header and body in one send (short answers fit a packet or two). The
// socket stays open.
void send_response(socket_handle s, const char* status, const char* content_type,
                   const void* body, std::size_t length);

#endif
