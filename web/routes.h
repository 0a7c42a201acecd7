// The HTTP surface: which request goes to which answer (the table is in
// web/routes.cpp), and how each answer is served.
#ifndef WEB_ROUTES_H
#define WEB_ROUTES_H

#include <atomic>
#include <string>

#include "clips/clip_catalog.h"
#include "platform/socket.h"
#include "web/command.h"
#include "web/hub.h"

// What the answers are made of: the server's configuration and hub, lent
// for one request (and, for a viewer or long answer, for as long as it runs).
struct Site {
    WebHub& hub;
    const ControlKey& control_key;             // for "/cmd"
    const std::atomic<bool>& stop_requested;   // ends the stream
    ClipCatalog& clip_catalog;
    const std::string& clips_folder;           // empty: no clips
};

// How a route's answer is served. A worker reads every request; what it
// does next depends on the route.
enum class Served {
    // Built at once in full and written out by the worker that read the
    // request, which never waits on the client: the page, the state, the
    // commands, and the 404.
    at_once,
    // The picture stream: a thread of its own while the viewer stays, within
    // the server's viewer limit.
    viewer,
    // Answers that may take long (downloads, frames read from files): a
    // thread of their own, so that no at_once answer ever waits for them.
    may_take_long,
};

// How the request's route is served; at_once for a path no route knows.
Served service_of_request(const std::string& request_text);

// Routes a request that has been read. An at_once route's whole answer is
// put into answer; for the others nothing is put there and the caller runs
// answer_on_thread on a thread of their own. arrived_at: when the request's
// connection was accepted.
Served route_request(const Site& site, const std::string& request_text, double arrived_at,
                     std::string& answer);

// A viewer or may_take_long route's answer, sent on s for as long as it
// takes (send_all drops a client that takes nothing for 30 s); s stays open.
void answer_on_thread(const Site& site, socket_handle s, const std::string& request_text);

#endif
