// Every path the server answers, in one table; the answers themselves are in
// their topic files. Threading: route_request runs on the server's workers,
// answer_on_thread on each viewer's or long answer's own thread; the table is
// constant and nothing here locks.
#include "web/routes.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "web/clip_routes.h"
#include "web/command.h"
#include "web/http.h"
#include "web/hub.h"
#include "web/stream.h"
#include "web/tablet_page.h"

namespace {

// One request being answered.
struct Call {
    const Site& site;
    const std::string& text;    // the request as read
    const std::string& target;  // of the request line
    const std::string& path;    // the target up to its first '?'
    std::string clip;           // what a pattern's '*' took
    uint32_t frame;             // what a pattern's '#' took
    double arrived_at;          // when the connection was accepted
    ClipShelf clips() const { return ClipShelf{site.clip_catalog, site.clips_folder}; }
};

// pattern: '*' takes a saved clip's stem, '#' a frame number (1 to 9
// digits, not 0), every other character itself.
enum class Match { exact, pattern };

// A row fills answer when it is served at_once, serve otherwise.
struct Route {
    const char* path;  // compared case-sensitively
    Match match;
    Served served;
    std::string (*answer)(const Call& call);           // the whole answer
    void (*serve)(const Call& call, socket_handle s);  // on the connection's own thread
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
std::string serve_tablet_page(const ControlKey& control, const std::string& target) {
    if (control_key_admits(control, target)) {
        return response_text("200 OK", "text/html; charset=utf-8", tablet_page_bytes,
                             tablet_page_size);
    }
    const std::string& page = visitor_page();
    return response_text("200 OK", "text/html; charset=utf-8", page.data(), page.size());
}

// The whole surface. Only GET is answered; anything else, and every other
// path, is "404 Not Found" with the body "not found". The clip rows look at
// the folder and read files: never on a worker.
const Route routes[] = {
    {"/", Match::exact, Served::at_once,
     [](const Call& c) { return serve_tablet_page(c.site.control_key, c.target); }, nullptr},
    {"/state", Match::exact, Served::at_once,
     [](const Call& c) { return serve_state(c.site.hub); }, nullptr},
    {"/cmd", Match::exact, Served::at_once,
     [](const Call& c) { return serve_command(c.site.hub, c.site.control_key, c.target, c.arrived_at); },
     nullptr},
    {"/stream", Match::exact, Served::viewer, nullptr,
     [](const Call& c, socket_handle s) { serve_stream(c.site.hub, c.site.stop_requested, s); }},
    {"/clips", Match::exact, Served::may_take_long, nullptr,
     [](const Call& c, socket_handle s) { serve_clip_list(c.clips(), s); }},
    {"/gallery", Match::exact, Served::may_take_long, nullptr,
     [](const Call& c, socket_handle s) { serve_gallery(c.clips(), s); }},
    {"/clips/*", Match::pattern, Served::may_take_long, nullptr,
     [](const Call& c, socket_handle s) { serve_clip_player(c.clips(), s, c.clip); }},
    {"/clips/*.avi", Match::pattern, Served::may_take_long, nullptr,
     [](const Call& c, socket_handle s) {
         serve_clip_file(c.clips(), s, c.text, c.clip, ClipPart::avi);
     }},
    {"/clips/*.mp4", Match::pattern, Served::may_take_long, nullptr,
     [](const Call& c, socket_handle s) {
         serve_clip_file(c.clips(), s, c.text, c.clip, ClipPart::mp4);
     }},
    {"/clips/*/times", Match::pattern, Served::may_take_long, nullptr,
     [](const Call& c, socket_handle s) { serve_clip_times(c.clips(), s, c.clip); }},
    {"/clips/*/#.jpg", Match::pattern, Served::may_take_long, nullptr,
     [](const Call& c, socket_handle s) { serve_clip_frame(c.clips(), s, c.clip, c.frame); }},
    {"/clips/*/mark.jpg", Match::pattern, Served::may_take_long, nullptr,
     [](const Call& c, socket_handle s) { serve_clip_mark(c.clips(), s, c.clip); }},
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

Served service_of_request(const std::string& request_text) {
    std::string clip;
    uint32_t frame = 0;
    const Route* route = route_of_path(request_path(request_target(request_text)), clip, frame);
    return route == nullptr ? Served::at_once : route->served;
}

Served route_request(const Site& site, const std::string& request_text, double arrived_at,
                     std::string& answer) {
    const std::string target = request_target(request_text);
    const std::string path = request_path(target);
    std::string clip;
    uint32_t frame = 0;
    const Route* route = route_of_path(path, clip, frame);
    if (route == nullptr) {
        answer = not_found_text();
        return Served::at_once;
    }
    if (route->served == Served::at_once) {
        answer = route->answer(Call{site, request_text, target, path, clip, frame, arrived_at});
    }
    return route->served;
}

void answer_on_thread(const Site& site, socket_handle s, const std::string& request_text) {
    const std::string target = request_target(request_text);
    const std::string path = request_path(target);
    std::string clip;
    uint32_t frame = 0;
    const Route* route = route_of_path(path, clip, frame);
    if (route == nullptr || route->serve == nullptr) {
        send_not_found(s);
        return;
    }
    route->serve(Call{site, request_text, target, path, clip, frame, monotonic_seconds()}, s);
}
