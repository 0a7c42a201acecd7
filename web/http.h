// HTTP/1.1 pieces shared by the routes: the request line and writing a
// complete answer. No state; any thread.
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

// The part of the request line between "GET " and the next space (or the end
// of the text); empty when the text does not begin with "GET ".
std::string request_target(const std::string& request_text);

// The target up to its first '?'.
std::string request_path(const std::string& target);

// "HTTP/1.1 <status>" with Content-Type, Content-Length, no-store and close,
// and the body, in one send (short answers fit a packet or two). The
// socket stays open.
void send_response(socket_handle s, const char* status, const char* content_type,
                   const void* body, std::size_t length);

// "404 Not Found" with the body "not found".
void send_not_found(socket_handle s);

#endif
