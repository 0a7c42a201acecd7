// Tablet command tokens: taking one out of a "/cmd" request target, checking
// it, and the "/cmd" route that queues it.
#ifndef WEB_COMMAND_H
#define WEB_COMMAND_H

#include <string>

#include "web/hub.h"

// Who may send commands: when required, only a "/cmd" whose "k" parameter
// matches key (an empty key matches nothing).
struct ControlKey {
    bool required = false;
    std::string key;
};

// Everything after the first "c=" of the target, up to its end; empty when
// the target is shorter than 2 bytes or holds no "c=". Nothing is decoded.
std::string command_token_of_target(const std::string& target);

// 1 to 31 bytes, each a lowercase ASCII letter or a digit.
bool valid_command_token(const std::string& token);

// A new random control key of 24 lowercase hex digits; empty when the
// system's random source failed.
std::string new_control_key();

// "/cmd", the whole answer: without the right key (when one is required)
// "forbidden" (403); else queues a valid token and answers "ok", or "bad
// command" (400), or "busy" (503) when the queue is full. arrived_at: when
// the request reached the server, on the hub's clock.
std::string serve_command(WebHub& hub, const ControlKey& control, const std::string& target,
                          double arrived_at);

#endif
