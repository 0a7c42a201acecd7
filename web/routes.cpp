// Every path the server answers, in one table; the answers themselves are in
// their topic files. Threading: answer_request runs on the worker threads and
// on each long-lived connection's own thread; the table is constant and
// nothing here locks.
#include "web/routes.h"

#include <cstring>
#include <string>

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
    socket_handle s;
    const std::string& text;    // the request as read
    const std::string& target;  // of the request line
    const std::string& path;    // the target up to its first '?'
};

enum class Match { exact, with_subpaths };   // with_subpaths: also every "PATH/..."
enum class Served { by_worker, own_thread };  // own_thread: answers while the client stays

struct Route {
    const char* path;  // compared case-sensitively
    Match match;
    Served served;
    void (*answer)(const Call& call);
};

// The page for visitors: the same page, marked to show the picture, the
// time and the mode without any control. Made once, on first use.
const std::string& visitor_page() {
    static const std::string page = [] {
        std::string text(reinterpret_cast<const char*>(tablet_page_bytes), tablet_page_size);
        const std::string control = "<body data-page=\"control\">";
        const std::size_t at = text.find(control);
        if (at != std::string::npos) text.replace(at, control.size(), "<body data-page=\"view\">");
        return text;
    }();
    return page;
}

// The full page only for the address with the control key, when the run has one.
void serve_tablet_page(const ControlKey& control, socket_handle s, const std::string& target) {
    if (control_key_admits(control, target)) {
        send_response(s, "200 OK", "text/html; charset=utf-8", tablet_page_bytes, tablet_page_size);
        return;
    }
    const std::string& page = visitor_page();
    send_response(s, "200 OK", "text/html; charset=utf-8", page.data(), page.size());
}

// The whole surface. Only GET is answered; anything else, and every other
// path, is "404 Not Found" with the body "not found".
const Route routes[] = {
    {"/", Match::exact, Served::by_worker,
     [](const Call& c) { serve_tablet_page(c.server.control_key, c.s, c.target); }},
    {"/state", Match::exact, Served::by_worker,
     [](const Call& c) { serve_state(*c.server.hub, c.s); }},
    {"/cmd", Match::exact, Served::by_worker,
     [](const Call& c) { serve_command(*c.server.hub, c.server.control_key, c.s, c.target); }},
    {"/stream", Match::exact, Served::own_thread,
     [](const Call& c) { serve_stream(*c.server.hub, c.server.stop_requested, c.s); }},
    {"/clips", Match::with_subpaths, Served::by_worker,
     [](const Call& c) { serve_clip_route(c.server.clips_folder, c.s, c.text, c.path); }},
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

bool request_is_long_lived(const std::string& request_text) {
    const Route* route = route_of_path(request_path(request_target(request_text)));
    return route != nullptr && route->served == Served::own_thread;
}

void answer_request(WebServer& server, socket_handle s, const std::string& request_text) {
    const std::string target = request_target(request_text);
    const std::string path = request_path(target);
    const Route* route = route_of_path(path);
    if (route == nullptr) {
        send_not_found(s);
        return;
    }
    route->answer(Call{server, s, request_text, target, path});
}
