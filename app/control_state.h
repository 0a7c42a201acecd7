// The control loop's state, which the commands change and the timeline's
// clock plays. Main thread only.
#ifndef APP_CONTROL_STATE_H
#define APP_CONTROL_STATE_H

#include "app/options.h"
#include "app/zoom.h"
#include "common/loop_view.h"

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
    int speed_index = 2;  // the "1/30" row of speed_table (app/timeline.h)
    bool playing = true;
    double position = 0.0;  // seconds from the clip origin
    double loop_start = 0.0;
    double prev_time = 0.0;
    bool save_requested = false;  // "save" seen in playback; the loop starts the save
    // The next three start afresh with each new clip.
    LoopRange range;
    int direction = 1;            // 1 forward, -1 backward
    bool bounce = false;          // back and forth: the direction turns at each end
    ZoomView zoom;                // in every mode
};

#endif
