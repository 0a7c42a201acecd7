// The HTTP server. One accept thread owns the listening socket: it accepts,
// reads each request to its blank line without blocking on any one client,
// and closes answered connections gracefully. Short requests go to a few
// persistent worker threads; each stream viewer gets a thread of its own.
#ifndef WEB_SERVER_H
#define WEB_SERVER_H

#include <cstdint>
#include <string>

#include "web/hub.h"

// Worker threads for short requests.
constexpr int worker_count = 4;

// Listens on all IPv4 interfaces at port and starts the worker and accept
// threads. False (with a log line) when the port is out of range or cannot
// be used, or when a thread cannot be started.
bool start_web_server(WebHub& hub, int32_t port);

// Sets the stop flag, wakes the workers and the stream threads, joins the
// accept thread and closes the listening socket. Workers and stream threads
// are detached and end by themselves; the hub must outlive them.
void stop_web_server(WebHub& hub);

// Routes an already read request text and answers it; s stays open. Used by
// the workers and stream threads, and by tests and fuzzing.
void answer_request(WebHub& hub, socket_handle s, const std::string& request_text);

#endif
