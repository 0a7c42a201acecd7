// Recording and slow-motion playback clock. Main thread only; the recording
// itself (window, ring, clip) lives with the camera (camera/recording.h).
//
// Positions are seconds from the clip's time 0 and name a whole millisecond
// wherever a command sets them; a frame is selected by comparing whole
// milliseconds, so positions set by commands never drift off frame times.
//
// The clock plays the loop range (or the whole clip) forward or backward.
// Millisecond m is shown while the position lies in [m, m + 1) ms, in both
// directions, and the clock enters a millisecond at its start going forward
// and just under its end going backward, so that every frame lasts the same
// clock time either way, the ends included. Going past an end it wraps to
// the other end, or, back and forth, turns to the frame next to the end, so
// that the end frame is shown once per pass.
#ifndef APP_TIMELINE_H
#define APP_TIMELINE_H

#include <cstdint>
#include <vector>

#include "app/control_state.h"
#include "app/options.h"
#include "camera/recording.h"

struct CameraState;
struct DecodeBuffers;

struct SpeedRow {
    double factor;
    const char* label;
};

// The playback speeds, in the order of the "s1" .. "s5" tokens.
extern const SpeedRow speed_table[5];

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

// Where the clock plays: the loop range, or the whole clip.
struct PlayBounds {
    int64_t first_ms = 0;  // the first ms played
    int64_t last_ms = 0;   // the last ms played
    double end = 0.0;      // the clock stays below this position
};

PlayBounds play_bounds(const ControlState& state, const Settings& settings);

// The time of the clip frame that the position shows (the frame before a
// gap of lost frames, while the position lies in the gap), as a mark of the
// loop range; the position's own millisecond when there is no such frame.
int64_t shown_frame_ms(const ControlState& state, const ClipTimeline& clip,
                       const Settings& settings);

// The t of the state document and the panel. Paused on a clip, the shown
// frame's own time (in a gap of lost frames the frame before it); otherwise
// the clock's millisecond.
int published_t(const ControlState& state, bool shows_clip, const FrameSelection& shown);

// A request now ("rec"): the camera's window is placed around it and the
// mode becomes recording.
void start_recording(ControlState& state, CameraState& camera, const Settings& settings);

// The same for a request made at request_time (monotonic seconds, now or a
// moment ago: the ring still holds what came since) with its own pre-trigger.
void start_recording_at(ControlState& state, CameraState& camera, const Settings& settings,
                        double request_time, double pre_seconds);

// Ends the recording into clip and counts the clip proper; playback from 0,
// forward, without a loop range or back and forth.
void finish_recording(ControlState& state, ClipTimeline& clip, CameraState& camera,
                      const Settings& settings);

// Moves the clock by the elapsed time at the speed, in the direction, within
// the play bounds. A position outside them (a seek or a step left it there)
// goes to the nearest end instead, and the clock runs on from there.
void advance_clock(ControlState& state, double now, double prev_time, const Settings& settings);

// Decodes (and conditions) a new picture only when the selected frame changes.
FrameSelection select_frame(const ControlState& state, ClipTimeline& clip, CameraState& camera,
                            DecodeBuffers& buffers, const Settings& settings);

#endif
