// The record store: what the camera library's threads hand over (the newest
// frame, the run's counts) and the ring of record slots with its recording
// window, behind one mutex.
//
// Threading, the one rule for the camera's shared state: RecordStore is
// opaque; its fields are seen and its mutex taken in camera/record_store.cpp
// alone. on_frame writes under the mutex on the library's threads (one or
// several at once); the calls below take it on the main thread, each for a
// few field updates, one frame's copy or (opening a window) a walk back over
// the ring's newest slots, never with another lock held and never around a
// decode, an allocation or a log line. The one read without the mutex is a
// FrozenClip's: closing the window freezes the ring, and nothing is written
// into a slot until resume_ring, so until then a FrozenClip's frames may be
// read from any thread; whoever still reads one keeps the ring frozen.
#ifndef CAMERA_RECORD_STORE_H
#define CAMERA_RECORD_STORE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "common/vxclib.h"

struct RecordStore;

struct RecordStoreDeleter {
    void operator()(RecordStore* store) const;
};
using RecordStorePtr = std::unique_ptr<RecordStore, RecordStoreDeleter>;

// An empty store: no slots, no newest-frame buffer.
RecordStorePtr make_record_store();

// Sizes the store, every buffer zeroed, before the transfer starts: `slots`
// record slots and the newest-frame buffer, each of transfer_size bytes.
// Either all of it exists afterwards or none (false): a camera with half a
// store would fail mid-demo.
bool size_record_store(RecordStore& store, uint64_t slots, uint32_t transfer_size);

// The transfer callback; user is the CameraState. Runs on library threads.
void on_frame(const VXC_XferRecord* record, void* user);

// A frame of the run: its frame number, its arrival (monotonic seconds)
// and its compressed size in bytes.
struct FrameTag {
    uint64_t number = 0;
    double arrival = 0.0;
    uint32_t size = 0;
};

// When a frame newer than `counter` has come, copies its bytes into `into`
// (up to into's size), sets counter to it and returns true, with the frame's
// tag in `tag` when given; otherwise copies nothing and returns false.
bool copy_newest_frame(RecordStore& store, uint64_t& counter, std::vector<uint8_t>& into,
                       FrameTag* tag = nullptr);

// The tags of the ring's frames numbered after `after` up to and including
// `up_to`, oldest first (at most up_to - after of them, and at most the
// ring's slot count).
void ring_frames_between(RecordStore& store, uint64_t after, uint64_t up_to,
                         std::vector<FrameTag>& out);

// Copies the ring's frame numbered `number` into `into` (up to into's size);
// false when the ring no longer holds it.
bool copy_ring_frame(RecordStore& store, uint64_t number, std::vector<uint8_t>& into);

// The run's counts so far.
struct FrameCounts {
    uint32_t received = 0;
    uint32_t dropped = 0;
    uint32_t damaged = 0;
    uint64_t late = 0;            // frames whose sequence number came behind an earlier one's
    uint64_t frame_number = 0;    // the newest frame number given
    uint64_t latest_counter = 0;  // frames that became the newest (not a late or damaged one)
};
FrameCounts frame_counts(RecordStore& store);

// The recording window over arrival times (monotonic seconds).
struct RecordWindow {
    bool active = false;        // a recording is open: only frames inside the window go in
    double start_time = 0.0;    // inclusive
    double end_time = 0.0;      // exclusive
    double request_time = 0.0;  // the request: its frame is the first at or after this
    int32_t trigger_ms = 0;     // where the request lies, in ms after the clip's time 0
    uint64_t window_first = 0;  // ring slot of the window's oldest frame
    uint64_t window_count = 0;  // frames of the window in the ring so far
};

// Opens a recording window with the bounds, request and trigger of
// `window`. The window's frames already in the ring (its newest ones that
// arrived inside it) count as its first; the ring runs.
void open_record_window(RecordStore& store, const RecordWindow& window);

// The window as it stands.
RecordWindow record_window(RecordStore& store);

// The frames of the window that closed, oldest first; valid until resume_ring.
struct FrozenClip {
    const RecordStore* store = nullptr;
    uint64_t count = 0;       // frames in the clip
    uint64_t first_slot = 0;  // ring slot of frame 0; frame i is in slot (first_slot + i) % slot_count
    uint64_t slot_count = 0;
    double request_time = 0.0;
    int32_t trigger_ms = 0;
};

// Frame i (< count) of a frozen clip: its compressed bytes, what on_frame
// copied of them (at most the transfer size), its number and arrival.
struct ClipFrame {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint64_t number = 0;
    double arrival = 0.0;
};
ClipFrame frozen_frame(const FrozenClip& clip, uint64_t i);

// Closes the window and freezes the ring: nothing is written into the store
// until resume_ring. The clip is the window's run of slots.
FrozenClip close_record_window(RecordStore& store);

// Lets the ring run again; the last clip's slots are overwritten from now on.
void resume_ring(RecordStore& store);

#endif
