// What the control loop shows of its state: the mode, and the record that the
// loop fills once per iteration and that both the tablet's state document and
// the window's side panel read. Plain fields only; main thread only.
#ifndef COMMON_LOOP_VIEW_H
#define COMMON_LOOP_VIEW_H

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/field_count.h"

enum class Mode { live, recording, playback };

// "live", "recording" or "playback".
inline const char* mode_text(Mode mode) {
    switch (mode) {
        case Mode::recording: return "recording";
        case Mode::playback: return "playback";
        case Mode::live: break;
    }
    return "live";
}

struct LoopView {
    // The state document's fields, in its order.
    Mode mode = Mode::live;
    int speed_index = 2;
    bool playing = true;
    int t = 0;               // ms of the shown position on the clip's time axis
    int k = 0;               // ordinal of the shown frame within the clip proper
    int n = 0;               // frames of the clip proper
    int clip_length_ms = 0;  // the clip runs from time 0 to here
    bool camera_ok = false;
    int trigger_ms = 0;      // where the request lies on the clip's time axis
    int save_percent = -1;   // -1 when nothing is being saved
    int in_ms = 0;           // the loop range's first ms (0 without a range)
    int out_ms = 0;          // its last ms, inclusive (clip_length_ms - 1 without a range)
    int direction = 1;       // 1 forward, -1 backward
    bool bounce = false;     // back and forth between the range's ends
    int zoom = 1;            // 1, 2 or 4
    int auto_state = 0;      // 0 off, 1 armed and watching, 2 replaying an automatic clip
    bool auto_save = false;  // every automatic clip is saved as soon as it is recorded
    int saved = 0;           // the last save: 0 none yet, 1 succeeded, 2 failed, 3 refused

    // What the window shows besides.
    const char* speed_label = "";
    int viewer_count = 0;
    const std::vector<std::string>* addresses = nullptr;
    int port = 0;
    const std::string* control_key = nullptr;  // carried by the tablet address when not empty
    std::string notice;                         // a short line such as "saved shot_....png", or empty
    std::string save_line;                      // "saving 42 %", "saved clip_....avi" or empty
    std::string clip_page_url;                  // the saved clip's player page, or empty
    // The part of the camera picture that the zoomed picture shows, in camera
    // pixels (all of it at zoom 1): a point of the picture area lies at
    // zoom_x + its share of zoom_width, and likewise down.
    int zoom_x = 0;
    int zoom_y = 0;
    int zoom_width = 0;
    int zoom_height = 0;
    bool port_busy = false;  // the web server could not have its port: no tablet address
    bool key_shown = false;  // the presenter asked for the keyed address (key K)

    // Every field, in the order above: views compare as a whole through it
    // (pointers by address), and the check below the record fails the build
    // when a field is missing here.
    template <class View>
    static auto fields(View& v) {
        return std::tie(v.mode, v.speed_index, v.playing, v.t, v.k, v.n, v.clip_length_ms, v.camera_ok,
                        v.trigger_ms, v.save_percent, v.in_ms, v.out_ms, v.direction, v.bounce, v.zoom,
                        v.auto_state, v.auto_save, v.saved, v.speed_label, v.viewer_count, v.addresses,
                        v.port, v.control_key, v.notice, v.save_line, v.clip_page_url, v.zoom_x, v.zoom_y,
                        v.zoom_width, v.zoom_height, v.port_busy, v.key_shown);
    }
};

static_assert(field_count<LoopView>() ==
                  std::tuple_size<decltype(LoopView::fields(std::declval<LoopView&>()))>::value,
              "LoopView::fields must name every field");

inline bool operator==(const LoopView& a, const LoopView& b) {
    return LoopView::fields(a) == LoopView::fields(b);
}
inline bool operator!=(const LoopView& a, const LoopView& b) { return !(a == b); }

#endif
