// Every path the server answers, in one table; the answers themselves are in
// their topic files. Threading: answer_request runs on the worker threads and
// on each long-lived connection's own thread; the table is constant and
// nothing here locks.
#include "web/routes.h"

#include <cctype>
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
    std::string clip;           // what a pattern's '*' took
    uint32_t frame;             // what a pattern's '#' took
    ClipShelf clips() const { return ClipShelf{server.clip_catalog, server.clips_folder}; }
};

// pattern: '*' takes a saved clip's stem, '#' a frame number (1 to 9
// digits, not 0), every other character itself.
enum class Match { exact, pattern };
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
    {"/clips", Match::exact, Served::by_worker, [](const Call& c) { serve_clip_list(c.clips(), c.s); }},
    {"/gallery", Match::exact, Served::by_worker, [](const Call& c) { serve_gallery(c.clips(), c.s); }},
    {"/clips/*", Match::pattern, Served::by_worker,
     [](const Call& c) { serve_clip_player(c.clips(), c.s, c.clip); }},
    {"/clips/*.avi", Match::pattern, Served::by_worker,
     [](const Call& c) { serve_clip_file(c.clips(), c.s, c.text, c.clip, ClipFile::avi); }},
    {"/clips/*.mp4", Match::pattern, Served::by_worker,
     [](const Call& c) { serve_clip_file(c.clips(), c.s, c.text, c.clip, ClipFile::mp4); }},
    {"/clips/*/times", Match::pattern, Served::by_worker,
     [](const Call& c) { serve_clip_times(c.clips(), c.s, c.clip); }},
    {"/clips/*/#.jpg", Match::pattern, Served::by_worker,
     [](const Call& c) { serve_clip_frame(c.clips(), c.s, c.clip, c.frame); }},
    {"/clips/*/mark.jpg", Match::pattern, Served::by_worker,
     [](const Call& c) { serve_clip_mark(c.clips(), c.s, c.clip); }},
};

// A stem ends where a character outside letters, digits and '_' begins.
bool stem_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool matches(const Route& route, const std::string& path, std::string& clip, uint32_t& frame) {
    clip.clear();
    frame = 0;
    if (route.match == Match::exact) return path.compare(route.path) == 0;
    std::size_t at = 0;
    for (const char* p = route.path; *p != '\0'; ++p) {
        std::size_t end = at;
        if (*p == '*') {
            while (end < path.size() && stem_character(path[end])) ++end;
            clip = path.substr(at, end - at);
            if (!saved_clip_stem(clip)) return false;
        } else if (*p == '#') {
            while (end < path.size() && std::isdigit(static_cast<unsigned char>(path[end]))) ++end;
            if (end == at || end - at > 9) return false;
            frame = static_cast<uint32_t>(std::stoul(path.substr(at, end - at)));
            if (frame == 0) return false;
        } else {
            if (at >= path.size() || path[at] != *p) return false;
            end = at + 1;
        }
        at = end;
    }
    return at == path.size();
}

const Route* route_of_path(const std::string& path, std::string& clip, uint32_t& frame) {
    for (const Route& route : routes) {
        if (matches(route, path, clip, frame)) return &route;
    }
    return nullptr;
}

}  // namespace

bool request_is_long_lived(const std::string& request_text) {
    std::string clip;
    uint32_t frame = 0;
    const Route* route = route_of_path(request_path(request_target(request_text)), clip, frame);
    return route != nullptr && route->served == Served::own_thread;
}

void answer_request(WebServer& server, socket_handle s, const std::string& request_text) {
    const std::string target = request_target(request_text);
    const std::string path = request_path(target);
    std::string clip;
    uint32_t frame = 0;
    const Route* route = route_of_path(path, clip, frame);
    if (route == nullptr) {
        send_not_found(s);
        return;
    }
    route->answer(Call{server, s, request_text, target, path, clip, frame});
}
