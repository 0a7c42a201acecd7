// The HTTP surface: which request goes to which answer (the table is in
// web/routes.cpp).
#ifndef WEB_ROUTES_H
#define WEB_ROUTES_H

#include <string>

#include "platform/socket.h"
#include "web/server.h"

// True when the request's route answers for as long as the client stays:
// it gets a thread of its own instead of a worker.
bool request_is_long_lived(const std::string& request_text);

// Routes an already read request text and answers it; s stays open.
void answer_request(WebServer& server, socket_handle s, const std::string& request_text);

#endif
