#ifndef CAMERA_FRAME_INTAKE_H
#define CAMERA_FRAME_INTAKE_H

#include <cstdint>
#include <vector>

#include "common/vxclib.h"

struct CameraState;

// The transfer callback; user is the CameraState. Runs on library threads.
void on_frame(const VXC_XferRecord* record, void* user);

// A frame of the run: its frame number, its arrival (monotonic seconds)
// and its compressed size in bytes.
struct FrameTag {
    uint64_t number = 0;
    double arrival = 0.0;
    uint32_t size = 0;
};

// For the main thread: when a frame newer than `counter` has come, copies its
// bytes into `into` (up to into's size), sets counter to it and returns true,
// with the frame's tag in `tag` when given; otherwise copies nothing and
// returns false.
bool copy_newest_frame(CameraState& camera, uint64_t& counter, std::vector<uint8_t>& into,
                       FrameTag* tag = nullptr);

// For the main thread: the tags of the ring's frames numbered after `after`
// up to and including `up_to`, oldest first (at most up_to - after of them,
// and at most the ring's slot count).
void ring_frames_between(CameraState& camera, uint64_t after, uint64_t up_to,
                         std::vector<FrameTag>& out);

// For the main thread: copies the ring's frame numbered `number` into `into`
// (up to into's size); false when the ring no longer holds it.
bool copy_ring_frame(CameraState& camera, uint64_t number, std::vector<uint8_t>& into);

// For the main thread: the frames the callback has received so far.
uint32_t frames_received(CameraState& camera);

struct RecordWindow;

// For the main thread: opens a recording window with the bounds, request
// and trigger of `window`. The window's frames already in the ring (its
// newest ones that arrived inside it) count as its first; the ring runs.
void open_record_window(CameraState& camera, const RecordWindow& window);

// For the main thread: closes the window and freezes the ring, so that
// nothing is written into the store until resume_ring. Returns the window
// as it closed.
RecordWindow close_record_window(CameraState& camera);

// For the main thread: lets the ring run again; the last clip's slots are
// overwritten from now on.
void resume_ring(CameraState& camera);

#endif
