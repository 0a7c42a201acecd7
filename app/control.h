// The control loop's state and the command vocabulary shared by keys and tablet.
// Main thread only.
#ifndef APP_CONTROL_H
#define APP_CONTROL_H

#include <string>

#include "app/options.h"
#include "common/loop_view.h"

struct SpeedRow {
    double factor;
    const char* label;
};

extern const SpeedRow speed_table[5];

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
};

struct CameraState;

// Applies one token as the command table says; "rec" starts a recording
// through the camera (only in live mode with the camera ok).
void execute_command(ControlState& state, const std::string& token, CameraState& camera,
                     const Settings& settings);

#endif
