// The control loop's state and the command vocabulary shared by keys and tablet.
#ifndef APP_CONTROL_H
#define APP_CONTROL_H

#include <string>

#include "app/options.h"

enum class Mode { live, recording, playback };

// "live", "recording" or "playback".
const char* mode_text(Mode mode);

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
    bool camera_ok = false;
    bool window_fullscreen = false;
    double loop_start = 0.0;
    double prev_time = 0.0;
    bool save_requested = false;  // "save" seen in playback; the loop starts the save
};

struct CameraState;

// Applies one token as the command table says; "rec" starts a recording
// through the camera (only in live mode with camera_ok).
void execute_command(ControlState& state, const std::string& token, CameraState& camera,
                     const Settings& settings);

#endif
