// HTTP/1.1 pieces shared by the routes: the request line, request headers
// and the header of every answer. No state; any thread.
#ifndef WEB_HTTP_H
#define WEB_HTTP_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/socket.h"

// At most this many request bytes are read; a request that fills them
// without a blank line is served from them.
constexpr int request_limit = 4095;

// A client that takes nothing of an answer for this long is dropped.
constexpr int stalled_client_ms = 30000;

// Sends all bytes, as many sends as it takes; false as soon as one send
// fails or returns 0. On a non-blocking socket that has no room it waits for
// room, but at most stalled_client_ms at a time: a client that takes nothing
// for that long counts as a failure. A zero length sends nothing and
// succeeds.
bool send_all(socket_handle s, const void* data, std::size_t length);

// The part of the request line between "GET " and the next space (or the end
// of the text); empty when the text does not begin with "GET ".
std::string request_target(const std::string& request_text);

// The target up to its first '?'.
std::string request_path(const std::string& target);

// The value of the request header called name (any case), without the
// blanks around it; empty when there is none. Lines may end in CRLF or in
// LF alone.
std::string request_header(const std::string& request_text, const char* name);

// One line of a response head's extra lines: "name: value\r\n".
std::string header_line(const char* name, const std::string& value);

// "HTTP/1.1 <status>" with Content-Type and Content-Length, then the extra
// lines (each made by header_line), Cache-Control and "Connection: close".
std::string response_head(const char* status, const char* content_type, uint64_t content_length,
                          const std::string& extra_lines = std::string(),
                          const char* cache_control = "no-store");

// The whole answer: "HTTP/1.1 <status>" with Content-Type, Content-Length,
// no-store and close, then the body.
std::string response_text(const char* status, const char* content_type, const void* body,
                          std::size_t length);

// "404 Not Found" with the body "not found", whole.
std::string not_found_text();

// "503 Service Unavailable" with the body "busy", whole: the server or the
// command queue has no room for this request now.
std::string busy_text();

// response_text in one send_all (short answers fit a packet or two). The
// socket stays open.
void send_response(socket_handle s, const char* status, const char* content_type,
                   const void* body, std::size_t length);

// not_found_text in one send_all.
void send_not_found(socket_handle s);

#endif
