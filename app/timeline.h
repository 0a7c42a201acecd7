// Recording window and slow-motion playback clock. Main thread only, apart
// from the RecordWindow that on_frame reads.
#ifndef APP_TIMELINE_H
#define APP_TIMELINE_H

#include <cstdint>
#include <vector>

#include "app/control.h"
#include "app/options.h"

struct CameraState;
struct DecodeBuffers;

struct ClipTimeline {
    uint64_t frame_count = 0;
    std::vector<double> times;  // seconds from the clip origin, per record slot
    int32_t shown_index = -1;
};

struct FrameSelection {
    int k = 0;  // ordinal of the shown frame within the clip proper
    int n = 0;  // frames of the clip proper
};

void start_recording(ControlState& state, CameraState& camera, const Settings& settings);

void finish_recording(ControlState& state, ClipTimeline& clip, CameraState& camera);

void advance_clock(ControlState& state, double now, double prev_time, const Settings& settings);

// Decodes (and conditions) a new picture only when the selected slot changes.
FrameSelection select_frame(const ControlState& state, ClipTimeline& clip, CameraState& camera,
                            DecodeBuffers& buffers, const Settings& settings);

#endif
