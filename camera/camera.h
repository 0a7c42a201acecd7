// The camera record of the run and its set-up and shutdown.
//
// Threading: the camera library's threads run on_frame (camera/frame_intake),
// the main thread everything else. CameraState::mutex is taken only in
// camera/frame_intake.cpp: by the callback, and by the main thread's calls
// there (the newest frame's copy, the count, opening and closing the
// recording window, freezing and resuming the ring, and for the motion
// trigger the tags of the ring's newest frames and one ring frame's copy),
// each time for a few field updates or one frame copy, never with another
// lock held and never around a decode, an allocation or a log line.
#ifndef CAMERA_CAMERA_H
#define CAMERA_CAMERA_H

#include <bitset>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/vxclib.h"

// What the camera takes from the command line; the program's defaults.
struct CameraSettings {
    uint32_t shutter = 1000;      // exposure is 1/shutter s
    double record_seconds = 1.0;  // clip length: sizes the record store
    double pre_seconds = 0.0;     // part of the clip before the request (only reported here)
};

// The recording window over arrival times (monotonic seconds). Written by the
// main thread under CameraState::mutex, read by on_frame under it; the main
// thread, its only writer, may also read it without the lock.
struct RecordWindow {
    bool active = false;        // a recording is open: only frames inside the window go in
    double start_time = 0.0;    // inclusive
    double end_time = 0.0;      // exclusive
    double request_time = 0.0;  // the request: its frame is the first at or after this
    int32_t trigger_ms = 0;     // where the request lies, in ms after the clip's time 0
    uint64_t window_first = 0;  // ring slot of the window's oldest frame
    uint64_t window_count = 0;  // frames of the window in the ring so far
};

struct CameraState {
    // Read-only once the camera is open; read without the mutex.
    VXC_HANDLE handle = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;  // width rounded up to a multiple of 4
    uint32_t transfer_size = 0;
    uint8_t quant_table[VXC_QUANT_TABLE_BYTES] = {};
    // The camera opened and its transfer runs: set by start_camera, cleared
    // by stop_camera, read only by the main thread.
    bool ok = false;

    std::mutex mutex;  // guards every field below
    std::vector<uint8_t> latest_frame;
    bool has_frame = false;
    uint64_t latest_counter = 0;
    uint32_t received = 0;
    uint32_t dropped = 0;
    uint32_t damaged = 0;
    int32_t last_sequence = -1;
    uint64_t frame_number = 0;
    // Frames whose sequence number came behind an earlier one's: each keeps
    // its own frame number and goes into the ring in its place.
    uint64_t late = 0;
    // Which of the last late_span frame numbers (by number modulo late_span)
    // were skipped and counted as dropped; a late frame that fills such a
    // gap is taken off the dropped count again.
    static constexpr uint64_t late_span = 32768;  // half the 16-bit range
    std::bitset<late_span> skipped;
    // The newest frame's number, arrival time (monotonic seconds) and bytes.
    uint64_t latest_number = 0;
    double latest_arrival = 0.0;
    uint32_t latest_size = 0;
    // The record store, written as a ring while live; a finished recording
    // freezes it (see camera/recording.h). Slot contents are also read
    // unlocked in playback, while the ring is frozen.
    std::vector<std::vector<uint8_t>> record_slots;
    std::vector<uint64_t> record_frame_numbers;
    std::vector<double> record_arrival_times;  // monotonic seconds
    std::vector<uint32_t> record_sizes;        // bytes copied into the slot
    uint64_t ring_next = 0;    // slot the next frame goes into
    uint64_t ring_filled = 0;  // slots holding a frame, up to the slot count
    bool ring_frozen = false;  // a clip is kept: nothing is written into the store
    RecordWindow record_window;
};

// Record slot count N for a clip length: (seconds + 0.1) * 1000, truncated, + 100.
uint64_t record_slot_count(double record_seconds);

// Width rounded up to a multiple of 4.
uint32_t stride_for_width(uint32_t width);

// The start-up sequence: opens the camera, sizes the record store and, only
// if that worked, starts the frame transfer; logs "TQ-3 is not available."
// once when either fails. Sets and returns camera.ok.
bool start_camera(CameraState& camera, const CameraSettings& settings);

// Ends the transfer (with the totals line) when camera.ok, then closes the
// device if it was opened.
void stop_camera(CameraState& camera);

#endif
