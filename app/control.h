// The control loop's state and the command vocabulary shared by keys and tablet.
// Main thread only.
#ifndef APP_CONTROL_H
#define APP_CONTROL_H

#include <string>

#include "app/options.h"
#include "app/zoom.h"
#include "common/loop_view.h"

struct SpeedRow {
    double factor;
    const char* label;
};

extern const SpeedRow speed_table[5];

// The part of the clip that playback loops over, in ms on the clip's time
// axis, both ends inclusive (in_ms <= out_ms); not set: the whole clip.
struct LoopRange {
    bool set = false;
    int in_ms = 0;
    int out_ms = 0;
};

// Owned and changed only by the main thread.
struct ControlState {
    Mode mode = Mode::live;
    int speed_index = 2;  // the "1/30" row
    bool playing = true;
    double position = 0.0;  // seconds from the clip origin
    bool window_fullscreen = false;
    double loop_start = 0.0;
    double prev_time = 0.0;
    bool save_requested = false;  // "save" seen in playback; the loop starts the save
    // The next three start afresh with each new clip.
    LoopRange range;
    int direction = 1;            // 1 forward, -1 backward
    bool bounce = false;          // back and forth: the direction turns at each end
    ZoomView zoom;                // in every mode
};

struct CameraState;
struct ClipTimeline;

// Applies one token as the command table says; "rec" starts a recording
// through the camera (only in live mode with the camera ok). The range's
// marks take the time of the clip frame that the position shows.
void execute_command(ControlState& state, const std::string& token, CameraState& camera,
                     const ClipTimeline& clip, const Settings& settings);

#endif
