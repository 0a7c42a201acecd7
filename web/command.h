// Tablet command tokens: taking one out of a "/cmd" request target, checking
// it, and the "/cmd" route that queues it.
#ifndef WEB_COMMAND_H
#define WEB_COMMAND_H

#include <string>

#include "web/hub.h"

// Everything after the first "c=" of the target, up to its end; empty when
// the target is shorter than 2 bytes or holds no "c=". Nothing is decoded.
std::string command_token_of_target(const std::string& target);

// 1 to 31 bytes, each a lowercase ASCII letter or a digit.
bool valid_command_token(const std::string& token);

// "/cmd": queues a valid token and answers "ok", else "bad command" (400);
// "busy" (503) when the queue is full.
void serve_command(WebHub& hub, socket_handle s, const std::string& target);

#endif
