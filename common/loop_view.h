// What the control loop shows of its state: the mode, and the record that the
// loop fills once per iteration and that both the tablet's state document and
// the window's side panel read. Plain fields only; main thread only.
#ifndef COMMON_LOOP_VIEW_H
#define COMMON_LOOP_VIEW_H

#include <string>
#include <vector>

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
    // The timeline strip's left edge; its right edge is clip_length_ms, and
    // the lead-in is the part up to trigger_ms.
    int clip_start_ms = 0;
    // The part of the camera picture that the zoomed picture shows, in camera
    // pixels (all of it at zoom 1): a point of the picture area lies at
    // zoom_x + its share of zoom_width, and likewise down.
    int zoom_x = 0;
    int zoom_y = 0;
    int zoom_width = 0;
    int zoom_height = 0;
    bool port_busy = false;  // the web server could not have its port: no tablet address
    bool key_shown = false;  // the presenter asked for the keyed address (key K)
};

#endif
