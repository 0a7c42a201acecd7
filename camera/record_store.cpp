// Threading: see record_store.h. Nothing here allocates, logs or waits for
// anything but the mutex (the first frame on a library thread prepares it
// for the crash handler, once); each frame is copied at most twice under it
// (the newest-frame slot and one ring slot). A late frame moves back along
// the ring by swapping slot buffers, not their bytes.
#include "camera/record_store.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include "camera/camera.h"
#include "camera/record_store_internal.h"
#include "platform/clock.h"
#include "platform/crash.h"

struct RecordStore : RecordStoreFields {
    std::mutex mutex;  // guards every field
};

void RecordStoreDeleter::operator()(RecordStore* store) const { delete store; }

RecordStorePtr make_record_store() { return RecordStorePtr(new RecordStore); }

namespace {

bool usable(const VXC_XferRecord* record, const void* user) {
    return record != nullptr && record->data != nullptr && user != nullptr;
}

// Frame-number step from the previous sequence number; 16-bit wrap is an
// ordinary step. A repeated number is a step of 0: the frame keeps the
// previous frame number and nothing counts as dropped.
uint32_t sequence_step(int32_t last_sequence, uint16_t sequence) {
    if (last_sequence < 0) return 1;
    return (static_cast<uint32_t>(sequence) - static_cast<uint32_t>(last_sequence)) & 0xFFFFu;
}

// A step this large is a frame that came late: its number lies behind the
// last one by less than half the 16-bit range.
constexpr uint32_t late_step = 0x10000u - RecordStoreFields::late_span;  // steps above it are late

// The frame numbers from `first` to `last` (inclusive) were skipped.
void mark_skipped(RecordStore& store, uint64_t first, uint64_t last) {
    if (last < first) return;
    if (last - first + 1 >= RecordStoreFields::late_span) {
        store.skipped.set();
        return;
    }
    for (uint64_t n = first; n <= last; ++n) store.skipped.set(n % RecordStoreFields::late_span);
}

// Index into the ring of the slot `back` places before ring_next.
uint64_t slot_before_next(const RecordStore& store, uint64_t back) {
    const uint64_t slots = store.record_slots.size();
    return (store.ring_next + slots - back % slots) % slots;
}

void swap_slots(RecordStore& store, uint64_t a, uint64_t b) {
    std::swap(store.record_slots[a], store.record_slots[b]);  // the buffers, not their bytes
    std::swap(store.record_frame_numbers[a], store.record_frame_numbers[b]);
    std::swap(store.record_arrival_times[a], store.record_arrival_times[b]);
    std::swap(store.record_sizes[a], store.record_sizes[b]);
}

// The frame into the next ring slot, unless a kept clip has frozen the store
// or an open recording's window excludes it. A late frame then moves back
// past the newer frames of the ring (of the window, while one is open), so
// that frame numbers never decrease along the ring: a swap of buffers per
// place. Called with the mutex held.
void record_frame(RecordStore& store, const VXC_XferRecord& record, size_t n, double t,
                  uint64_t number) {
    const uint64_t slots = store.record_slots.size();
    if (store.ring_frozen || slots == 0) return;
    RecordWindow& w = store.record_window;
    if (w.active) {
        if (!(w.start_time <= t && t < w.end_time)) return;
        // A window fuller than the store keeps its start: the clip ends early.
        if (w.window_count >= slots) return;
        if (w.window_count == 0) w.window_first = store.ring_next;
        w.window_count += 1;
    }
    const uint64_t slot_index = store.ring_next;
    std::vector<uint8_t>& slot = store.record_slots[slot_index];
    const size_t copied = std::min(n, slot.size());
    if (copied > 0) std::memcpy(slot.data(), record.data, copied);
    store.record_sizes[slot_index] = static_cast<uint32_t>(copied);
    store.record_frame_numbers[slot_index] = number;
    store.record_arrival_times[slot_index] = t;
    store.ring_next = (slot_index + 1) % slots;
    if (store.ring_filled < slots) store.ring_filled += 1;

    const uint64_t run = w.active ? w.window_count : store.ring_filled;
    for (uint64_t back = 1; back < run; ++back) {
        const uint64_t here = slot_before_next(store, back);
        const uint64_t before = slot_before_next(store, back + 1);
        if (store.record_frame_numbers[before] <= number) break;
        swap_slots(store, here, before);
    }
}

}  // namespace

void on_frame_at(const VXC_XferRecord* record, void* user, double t) {
    if (!usable(record, user)) return;
    RecordStore& store = *static_cast<CameraState*>(user)->store;

    std::lock_guard<std::mutex> lock(store.mutex);
    store.received += 1;

    const uint32_t step = sequence_step(store.last_sequence, record->sequence);
    uint64_t number = store.frame_number;
    bool late = false;
    if (step > late_step) {
        // Behind the last number: a frame handed over late, not a wrap.
        late = true;
        store.late += 1;
        const uint64_t behind = 0x10000u - step;
        if (behind >= store.frame_number) {
            // From before the run's first frame: no number to give it.
            if (record->damaged != 0) store.damaged += 1;
            return;
        }
        number = store.frame_number - behind;
        if (store.skipped.test(number % RecordStoreFields::late_span)) {
            store.skipped.reset(number % RecordStoreFields::late_span);
            store.dropped -= 1;  // it was counted when its number was skipped
        }
    } else {
        if (store.last_sequence >= 0 && step >= 1) {
            store.dropped += step - 1;
            mark_skipped(store, store.frame_number + 1, store.frame_number + step - 1);
        }
        store.last_sequence = record->sequence;
        store.frame_number += step;
        number = store.frame_number;
        if (step >= 1) store.skipped.reset(number % RecordStoreFields::late_span);
    }

    if (record->damaged != 0) {
        store.damaged += 1;
        return;
    }

    const size_t n = std::min<size_t>(record->size, store.latest_frame.size());
    if (!late) {
        // A late frame is older than the newest one: the live picture stays.
        if (n > 0) std::memcpy(store.latest_frame.data(), record->data, n);
        store.latest_counter += 1;
        store.has_frame = true;
        store.latest_number = number;
        store.latest_arrival = t;
        store.latest_size = static_cast<uint32_t>(n);
    }

    record_frame(store, *record, n, t, number);
}

void on_frame(const VXC_XferRecord* record, void* user) {
    // The library's threads are not ours: the first frame on each prepares it
    // for the crash handler, later ones only test a flag.
    crash_prepare_thread();
    if (!usable(record, user)) return;
    // Taken before waiting for the mutex: the arrival time, not the lock's.
    on_frame_at(record, user, monotonic_seconds());
}

bool copy_newest_frame(RecordStore& store, uint64_t& counter, std::vector<uint8_t>& into,
                       FrameTag* tag) {
    std::lock_guard<std::mutex> lock(store.mutex);
    if (!store.has_frame || store.latest_counter == counter) return false;
    const size_t n = std::min(store.latest_frame.size(), into.size());
    if (n > 0) std::memcpy(into.data(), store.latest_frame.data(), n);
    counter = store.latest_counter;
    if (tag != nullptr) *tag = FrameTag{store.latest_number, store.latest_arrival, store.latest_size};
    return true;
}

void ring_frames_between(RecordStore& store, uint64_t after, uint64_t up_to,
                         std::vector<FrameTag>& out) {
    out.clear();
    if (up_to <= after) return;
    // Before the lock: nothing allocates under it. The slot count is fixed
    // once the store is sized.
    const uint64_t most = std::min<uint64_t>(up_to - after, store.record_slots.size());
    out.reserve(most);
    std::lock_guard<std::mutex> lock(store.mutex);
    // Frame numbers never decrease along the ring: look back from the newest.
    for (uint64_t back = 1; back <= store.ring_filled && out.size() < most; ++back) {
        const uint64_t slot = slot_before_next(store, back);
        const uint64_t number = store.record_frame_numbers[slot];
        if (number <= after) break;
        if (number <= up_to)
            out.push_back(FrameTag{number, store.record_arrival_times[slot], store.record_sizes[slot]});
    }
    std::reverse(out.begin(), out.end());
}

bool copy_ring_frame(RecordStore& store, uint64_t number, std::vector<uint8_t>& into) {
    std::lock_guard<std::mutex> lock(store.mutex);
    for (uint64_t back = 1; back <= store.ring_filled; ++back) {
        const uint64_t slot = slot_before_next(store, back);
        const uint64_t here = store.record_frame_numbers[slot];
        if (here < number) break;
        if (here != number) continue;
        const size_t n = std::min<size_t>(store.record_sizes[slot], into.size());
        if (n > 0) std::memcpy(into.data(), store.record_slots[slot].data(), n);
        return true;
    }
    return false;
}

FrameCounts frame_counts(RecordStore& store) {
    std::lock_guard<std::mutex> lock(store.mutex);
    return FrameCounts{store.received, store.dropped,      store.damaged,
                       store.late,     store.frame_number, store.latest_counter};
}

void open_record_window(RecordStore& store, const RecordWindow& window) {
    std::lock_guard<std::mutex> lock(store.mutex);
    RecordWindow& w = store.record_window;
    w = window;
    // The window's frames so far are the ring's newest ones: look back from
    // the newest slot while they arrived inside the window.
    const uint64_t slots = store.record_slots.size();
    uint64_t count = 0;
    if (!store.ring_frozen) {
        while (count < store.ring_filled) {
            if (store.record_arrival_times[slot_before_next(store, count + 1)] < w.start_time) break;
            ++count;
        }
    }
    w.window_count = count;
    w.window_first = slots == 0 ? 0 : slot_before_next(store, count);
    store.ring_frozen = false;
    w.active = true;
}

RecordWindow record_window(RecordStore& store) {
    std::lock_guard<std::mutex> lock(store.mutex);
    return store.record_window;
}

FrozenClip close_record_window(RecordStore& store) {
    std::lock_guard<std::mutex> lock(store.mutex);
    store.record_window.active = false;
    store.ring_frozen = true;
    const RecordWindow& w = store.record_window;
    FrozenClip clip;
    clip.store = &store;
    clip.count = w.window_count;
    clip.first_slot = w.window_first;
    clip.slot_count = store.record_slots.size();
    clip.request_time = w.request_time;
    clip.trigger_ms = w.trigger_ms;
    return clip;
}

ClipFrame frozen_frame(const FrozenClip& clip, uint64_t i) {
    // Without the mutex: the ring is frozen (see record_store.h).
    const RecordStore& store = *clip.store;
    const uint64_t slot = (clip.first_slot + i) % clip.slot_count;
    return ClipFrame{store.record_slots[slot].data(), store.record_sizes[slot],
                     store.record_frame_numbers[slot], store.record_arrival_times[slot]};
}

void resume_ring(RecordStore& store) {
    std::lock_guard<std::mutex> lock(store.mutex);
    store.record_window.active = false;
    store.ring_frozen = false;
}

bool size_record_store(RecordStore& store, uint64_t slots, uint32_t transfer_size) {
    // Allocated outside the lock, then swapped in whole.
    RecordStoreFields sized;
    try {
        sized.latest_frame.assign(transfer_size, 0);
        sized.record_frame_numbers.assign(slots, 0);
        sized.record_arrival_times.assign(slots, 0.0);
        sized.record_sizes.assign(slots, 0);
        sized.record_slots.resize(slots);
        for (std::vector<uint8_t>& slot : sized.record_slots) slot.assign(transfer_size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    std::lock_guard<std::mutex> lock(store.mutex);
    store.latest_frame.swap(sized.latest_frame);
    store.record_frame_numbers.swap(sized.record_frame_numbers);
    store.record_arrival_times.swap(sized.record_arrival_times);
    store.record_sizes.swap(sized.record_sizes);
    store.record_slots.swap(sized.record_slots);
    return true;
}

RecordStoreFields read_record_store(RecordStore& store) {
    std::lock_guard<std::mutex> lock(store.mutex);
    return store;
}

void write_record_store(RecordStore& store, const RecordStoreFields& fields) {
    std::lock_guard<std::mutex> lock(store.mutex);
    static_cast<RecordStoreFields&>(store) = fields;
}
