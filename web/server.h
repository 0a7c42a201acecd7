// The HTTP server: one accept thread and one detached thread per connection,
// each answering exactly one request.
#ifndef WEB_SERVER_H
#define WEB_SERVER_H

#include <cstdint>
#include <string>

#include "web/hub.h"

// Listens on all IPv4 interfaces and starts the accept thread; false (with a
// "web: " log line) when there is no tablet service. Ports outside 1..65535
// are refused.
bool start_web_server(WebHub& hub, int32_t port);

// Sets the stop flag, closes the listening socket (waking accept), wakes the
// stream threads and joins the accept thread. Connection threads are not
// joined; the hub must outlive them.
void stop_web_server(WebHub& hub);

// Body of the accept thread.
void accept_loop(WebHub& hub, socket_handle listener);

// Body of each connection thread: reads one request, answers it, closes s.
void handle_connection(WebHub& hub, socket_handle s);

// Routes an already read request text and answers it; s stays open. Split
// from handle_connection for tests and fuzzing.
void answer_request(WebHub& hub, socket_handle s, const std::string& request_text);

#endif
