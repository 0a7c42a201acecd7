// Every path the server answers, in one table; the answers themselves are in
// their topic files. Threading: route_request runs on the server's workers,
// answer_on_thread on each viewer's or long answer's own thread; the table is
// constant and nothing here locks.
#include "web/routes.h"

#include <cstring>

#include "web/clip_routes.h"
#include "web/command.h"
#include "web/http.h"
#include "web/hub.h"
#include "web/stream.h"
#include "web/tablet_page.h"

namespace {

// One request being answered.
struct Call {
    WebServer& server;
    const std::string& text;    // the request as read
    const std::string& target;  // of the request line
    const std::string& path;    // the target up to its first '?'
};

enum class Match { exact, with_subpaths };  // with_subpaths: also every "PATH/..."

// A row fills answer when it is served at_once, serve otherwise.
struct Route {
    const char* path;  // compared case-sensitively
    Match match;
    Served served;
    std::string (*answer)(const Call& call);           // the whole answer
    void (*serve)(const Call& call, socket_handle s);  // on the connection's own thread
};

std::string serve_tablet_page() {
    return response_text("200 OK", "text/html; charset=utf-8", tablet_page_bytes,
                         tablet_page_size);
}

// The whole surface. Only GET is answered; anything else, and every other
// path, is "404 Not Found" with the body "not found".
const Route routes[] = {
    {"/", Match::exact, Served::at_once, [](const Call&) { return serve_tablet_page(); }, nullptr},
    {"/state", Match::exact, Served::at_once,
     [](const Call& c) { return serve_state(*c.server.hub); }, nullptr},
    {"/cmd", Match::exact, Served::at_once,
     [](const Call& c) { return serve_command(*c.server.hub, c.server.control_key, c.target); },
     nullptr},
    {"/stream", Match::exact, Served::viewer, nullptr,
     [](const Call& c, socket_handle s) { serve_stream(*c.server.hub, c.server.stop_requested, s); }},
    // Lists the folder and reads files: never on a worker.
    {"/clips", Match::with_subpaths, Served::may_take_long, nullptr,
     [](const Call& c, socket_handle s) {
         serve_clip_route(c.server.clips_folder, s, c.text, c.path);
     }},
};

const Route* route_of_path(const std::string& path) {
    for (const Route& route : routes) {
        if (path.compare(route.path) == 0) return &route;
        const std::size_t n = std::strlen(route.path);
        if (route.match == Match::with_subpaths && path.size() > n && path[n] == '/' &&
            path.compare(0, n, route.path) == 0) {
            return &route;
        }
    }
    return nullptr;
}

}  // namespace

Served service_of_request(const std::string& request_text) {
    const Route* route = route_of_path(request_path(request_target(request_text)));
    return route == nullptr ? Served::at_once : route->served;
}

Served route_request(WebServer& server, const std::string& request_text, std::string& answer) {
    const std::string target = request_target(request_text);
    const std::string path = request_path(target);
    const Route* route = route_of_path(path);
    if (route == nullptr) {
        answer = not_found_text();
        return Served::at_once;
    }
    if (route->served == Served::at_once) answer = route->answer(Call{server, request_text, target, path});
    return route->served;
}

void answer_on_thread(WebServer& server, socket_handle s, const std::string& request_text) {
    const std::string target = request_target(request_text);
    const std::string path = request_path(target);
    const Route* route = route_of_path(path);
    if (route == nullptr || route->serve == nullptr) {
        send_not_found(s);
        return;
    }
    route->serve(Call{server, request_text, target, path}, s);
}
