// Recording and slow-motion playback clock. Main thread only; the recording
// itself (window, ring, clip) lives with the camera (camera/recording.h).
//
// Positions are seconds from the clip's time 0 and name a whole millisecond
// wherever a command sets them; a frame is selected by comparing whole
// milliseconds, so positions set by commands never drift off frame times.
#ifndef APP_TIMELINE_H
#define APP_TIMELINE_H

#include <cstdint>
#include <vector>

#include "app/control.h"
#include "app/options.h"
#include "camera/recording.h"

struct CameraState;
struct DecodeBuffers;

struct ClipTimeline {
    RecordedClip frames;       // the clip's frames in the record store, with their times
    int n = 0;                 // frames of the clip proper (time 0 up to the clip length)
    int32_t shown_index = -1;  // clip frame last decoded for playback; -1 = none yet
};

struct FrameSelection {
    int k = 0;        // ordinal of the shown frame within the clip proper
    int n = 0;        // frames of the clip proper
    int time_ms = 0;  // the shown frame's time
};

// The millisecond a position lies in: truncated, but a position that is a
// whole millisecond up to rounding error counts as that millisecond.
int64_t position_ms(double position);

// The last millisecond of the clip proper (the clock stays below the clip length).
int64_t last_position_ms(const Settings& settings);

// The t of the state document and the panel. Paused on a clip, the shown
// frame's own time (in a gap of lost frames the frame before it); otherwise
// the clock's millisecond.
int published_t(const ControlState& state, bool shows_clip, const FrameSelection& shown);

void start_recording(ControlState& state, CameraState& camera, const Settings& settings);

// The same for a request made at request_time (monotonic seconds, now or a
// moment ago: the ring still holds what came since) with its own pre-trigger.
void start_recording_at(ControlState& state, CameraState& camera, const Settings& settings,
                        double request_time, double pre_seconds);

// Ends the recording into clip and counts the clip proper; playback from 0.
void finish_recording(ControlState& state, ClipTimeline& clip, CameraState& camera,
                      const Settings& settings);

void advance_clock(ControlState& state, double now, double prev_time, const Settings& settings);

// Decodes (and conditions) a new picture only when the selected frame changes.
FrameSelection select_frame(const ControlState& state, ClipTimeline& clip, CameraState& camera,
                            DecodeBuffers& buffers, const Settings& settings);

#endif
