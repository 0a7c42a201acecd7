// The record store's fields, for camera/record_store.cpp and for tests that
// feed frames at exact times or lay out a ring by hand; nothing else of the
// program includes this.
#ifndef CAMERA_RECORD_STORE_INTERNAL_H
#define CAMERA_RECORD_STORE_INTERNAL_H

#include <bitset>
#include <cstdint>
#include <vector>

#include "camera/record_store.h"
#include "common/vxclib.h"

struct RecordStoreFields {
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
    // The ring of record slots; a closed window freezes it.
    std::vector<std::vector<uint8_t>> record_slots;
    std::vector<uint64_t> record_frame_numbers;
    std::vector<double> record_arrival_times;  // monotonic seconds
    std::vector<uint32_t> record_sizes;        // bytes copied into the slot
    uint64_t ring_next = 0;    // slot the next frame goes into
    uint64_t ring_filled = 0;  // slots holding a frame, up to the slot count
    bool ring_frozen = false;  // a clip is kept: nothing is written into the store
    RecordWindow record_window;
};

// The body of on_frame with the arrival time given by the caller, so that the
// window's boundaries can be exercised at exact times. t is the frame's
// arrival time in monotonic seconds, taken before the lock.
void on_frame_at(const VXC_XferRecord* record, void* user, double t);

// A copy of the fields, and the fields replaced, each under the mutex.
RecordStoreFields read_record_store(RecordStore& store);
void write_record_store(RecordStore& store, const RecordStoreFields& fields);

#endif
