// Recording into the record store, and describing the finished clip.
//
// While live, on_frame writes every undamaged frame into the next slot of the
// store, used as a ring, with its frame number, arrival time and byte count.
// place_record_window opens a window around the request: the frames before
// it are already in the ring, and from then on only frames inside the window
// go in. take_recorded_clip closes the window, which freezes the ring: the
// clip is the run of slots inside the window, oldest first, possibly
// wrapping past the end of the store, read through its FrozenClip. Nothing
// is copied or moved; resume_ring (back to live) ends the clip.
//
// Threading: main thread only (see camera/record_store.h).
#ifndef CAMERA_RECORDING_H
#define CAMERA_RECORDING_H

#include <cstdint>
#include <vector>

#include "camera/record_store.h"

struct CameraState;

// The clip of the last finished recording.
struct RecordedClip {
    FrozenClip frozen;              // the clip's frames in the frozen ring
    uint64_t count = 0;             // frames in the clip, oldest first
    uint64_t origin = 0;            // index of the first frame at time 0 or later (0 when count is 0)
    int32_t trigger_ms = 0;         // the request, in ms after time 0
    std::vector<int64_t> times_ms;  // per frame: ms from time 0 (1 ms per frame number);
                                    // negative in the lead-in, never decreasing
};

// Opens the window [request - pre - 0.05, request + (record - pre) + 0.05)
// over arrival times. The request's frame (the first that arrived at or
// after it) gets the time pre x 1000 ms, so time 0 is the frame that arrived
// at about request - pre. pre_seconds is 0 .. record_seconds.
void place_record_window(CameraState& camera, double request_time, double record_seconds,
                         double pre_seconds);

// True once now has reached the window's end plus 0.02 s, while a
// recording is open.
bool recording_due(CameraState& camera, double now);

// Closes the window, freezing the ring, and describes the clip in `clip`.
void take_recorded_clip(CameraState& camera, RecordedClip& clip);

#endif
