// Recording into the record store, and reading the finished clip.
//
// While live, on_frame writes every undamaged frame into the next slot of the
// store, used as a ring, with its frame number, arrival time and byte count.
// begin_recording opens a window around the request: the frames before it
// are already in the ring, and from then on only frames inside the window go
// in. end_recording closes the window and freezes the ring: the clip is the
// run of slots inside the window, oldest first, possibly wrapping past the
// end of the store. Nothing is copied or moved, and nothing is written into
// the store until resume_ring (back to live); after that the clip is gone.
//
// Threading: main thread only. The window is opened and closed, and the
// ring frozen and resumed, through the frame intake (camera/frame_intake.h),
// which holds CameraState::mutex for a few field updates (opening also looks
// back over the ring's newest slots); nothing under it allocates or logs.
// The clip's slots and their numbers are read without the mutex: on_frame
// writes nothing into the store while it is frozen, and end_recording froze
// it under the mutex.
#ifndef CAMERA_RECORDING_H
#define CAMERA_RECORDING_H

#include <cstdint>
#include <vector>

struct CameraState;

// The clip of the last finished recording. Frame i of the clip (0 <= i <
// count) lives in ring slot clip_slot(camera, clip, i).
struct RecordedClip {
    uint64_t count = 0;             // frames in the clip, oldest first
    uint64_t first_slot = 0;        // ring slot of frame 0
    uint64_t origin = 0;            // index of the first frame at time 0 or later (0 when count is 0)
    int32_t trigger_ms = 0;         // the request, in ms after time 0
    std::vector<int64_t> times_ms;  // per frame: ms from time 0 (1 ms per frame number);
                                    // negative in the lead-in, never decreasing
};

// Opens the window [request - pre - 0.05, request + (record - pre) + 0.05)
// over arrival times. The request's frame (the first that arrived at or
// after it) gets the time pre x 1000 ms, so time 0 is the frame that arrived
// at about request - pre. pre_seconds is 0 .. record_seconds.
void begin_recording(CameraState& camera, double request_time, double record_seconds,
                     double pre_seconds);

// True once now has reached the window's end plus 0.02 s, while
// a recording is open. Reads the window without the mutex: the main thread is
// its only writer.
bool recording_due(const CameraState& camera, double now);

// Closes the window, freezes the ring and describes the clip in `clip`.
void end_recording(CameraState& camera, RecordedClip& clip);

// Ring slot of clip frame i.
uint64_t clip_slot(const CameraState& camera, const RecordedClip& clip, uint64_t i);

// The compressed bytes of clip frame i and their count (what on_frame copied:
// at most the transfer size). Valid and unchanged until resume_ring.
const uint8_t* clip_frame_data(const CameraState& camera, const RecordedClip& clip, uint64_t i,
                               uint32_t* size);

#endif
