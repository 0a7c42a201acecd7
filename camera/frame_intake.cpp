// Threading: on_frame runs on the camera library's threads (one or several,
// possibly at the same time), never on the main thread. Every CameraState
// field from latest_frame on, the record store and its RecordWindow
// included, is touched only while camera.mutex is held. Nothing here
// allocates, logs or waits for anything but the mutex (the first frame on a
// thread prepares it for the crash handler, once); each frame is copied at
// most twice under it (the newest-frame slot and one ring slot).
// The main thread's calls below (the newest frame's copy, the count, opening
// and closing the recording window, freezing and resuming the ring, the
// ring's newest frames' tags and one ring frame's copy for the motion
// trigger) hold the mutex for that one copy or a few field updates. No other
// file takes it. A late frame moves back along the ring by swapping slot
// buffers, not their bytes.
#include "camera/frame_intake.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "camera/camera.h"
#include "camera/frame_intake_internal.h"
#include "platform/clock.h"
#include "platform/crash.h"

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
constexpr uint32_t late_step = 0x10000u - CameraState::late_span;  // steps above it are late

// The frame numbers from `first` to `last` (inclusive) were skipped.
void mark_skipped(CameraState& camera, uint64_t first, uint64_t last) {
    if (last < first) return;
    if (last - first + 1 >= CameraState::late_span) {
        camera.skipped.set();
        return;
    }
    for (uint64_t n = first; n <= last; ++n) camera.skipped.set(n % CameraState::late_span);
}

// Index into the ring of the slot `back` places before ring_next.
uint64_t slot_before_next(const CameraState& camera, uint64_t back) {
    const uint64_t slots = camera.record_slots.size();
    return (camera.ring_next + slots - back % slots) % slots;
}

void swap_slots(CameraState& camera, uint64_t a, uint64_t b) {
    std::swap(camera.record_slots[a], camera.record_slots[b]);  // the buffers, not their bytes
    std::swap(camera.record_frame_numbers[a], camera.record_frame_numbers[b]);
    std::swap(camera.record_arrival_times[a], camera.record_arrival_times[b]);
    std::swap(camera.record_sizes[a], camera.record_sizes[b]);
}

// The frame into the next ring slot, unless a kept clip has frozen the store
// or an open recording's window excludes it. A late frame then moves back
// past the newer frames of the ring (of the window, while one is open), so
// that frame numbers never decrease along the ring: a swap of buffers per
// place. Called with the mutex held.
void record_frame(CameraState& camera, const VXC_XferRecord& record, size_t n, double t,
                  uint64_t number) {
    const uint64_t slots = camera.record_slots.size();
    if (camera.ring_frozen || slots == 0) return;
    RecordWindow& w = camera.record_window;
    if (w.active) {
        if (!(w.start_time <= t && t < w.end_time)) return;
        // A window fuller than the store keeps its start: the clip ends early.
        if (w.window_count >= slots) return;
        if (w.window_count == 0) w.window_first = camera.ring_next;
        w.window_count += 1;
    }
    const uint64_t slot_index = camera.ring_next;
    std::vector<uint8_t>& slot = camera.record_slots[slot_index];
    const size_t copied = std::min(n, slot.size());
    if (copied > 0) std::memcpy(slot.data(), record.data, copied);
    camera.record_sizes[slot_index] = static_cast<uint32_t>(copied);
    camera.record_frame_numbers[slot_index] = number;
    camera.record_arrival_times[slot_index] = t;
    camera.ring_next = (slot_index + 1) % slots;
    if (camera.ring_filled < slots) camera.ring_filled += 1;

    const uint64_t run = w.active ? w.window_count : camera.ring_filled;
    for (uint64_t back = 1; back < run; ++back) {
        const uint64_t here = slot_before_next(camera, back);
        const uint64_t before = slot_before_next(camera, back + 1);
        if (camera.record_frame_numbers[before] <= number) break;
        swap_slots(camera, here, before);
    }
}

}  // namespace

void on_frame_at(const VXC_XferRecord* record, void* user, double t) {
    if (!usable(record, user)) return;
    CameraState& camera = *static_cast<CameraState*>(user);

    std::lock_guard<std::mutex> lock(camera.mutex);
    camera.received += 1;

    const uint32_t step = sequence_step(camera.last_sequence, record->sequence);
    uint64_t number = camera.frame_number;
    bool late = false;
    if (step > late_step) {
        // Behind the last number: a frame handed over late, not a wrap.
        late = true;
        camera.late += 1;
        const uint64_t behind = 0x10000u - step;
        if (behind >= camera.frame_number) {
            // From before the run's first frame: no number to give it.
            if (record->damaged != 0) camera.damaged += 1;
            return;
        }
        number = camera.frame_number - behind;
        if (camera.skipped.test(number % CameraState::late_span)) {
            camera.skipped.reset(number % CameraState::late_span);
            camera.dropped -= 1;  // it was counted when its number was skipped
        }
    } else {
        if (camera.last_sequence >= 0 && step >= 1) {
            camera.dropped += step - 1;
            mark_skipped(camera, camera.frame_number + 1, camera.frame_number + step - 1);
        }
        camera.last_sequence = record->sequence;
        camera.frame_number += step;
        number = camera.frame_number;
        if (step >= 1) camera.skipped.reset(number % CameraState::late_span);
    }

    if (record->damaged != 0) {
        camera.damaged += 1;
        return;
    }

    const size_t n = std::min<size_t>(record->size, camera.latest_frame.size());
    if (!late) {
        // A late frame is older than the newest one: the live picture stays.
        if (n > 0) std::memcpy(camera.latest_frame.data(), record->data, n);
        camera.latest_counter += 1;
        camera.has_frame = true;
        camera.latest_number = number;
        camera.latest_arrival = t;
        camera.latest_size = static_cast<uint32_t>(n);
    }

    record_frame(camera, *record, n, t, number);
}

void on_frame(const VXC_XferRecord* record, void* user) {
    // The library's threads are not ours: the first frame on each prepares it
    // for the crash handler, later ones only test a flag.
    crash_prepare_thread();
    if (!usable(record, user)) return;
    // Taken before waiting for the mutex: the arrival time, not the lock's.
    on_frame_at(record, user, monotonic_seconds());
}

bool copy_newest_frame(CameraState& camera, uint64_t& counter, std::vector<uint8_t>& into,
                       FrameTag* tag) {
    std::lock_guard<std::mutex> lock(camera.mutex);
    if (!camera.has_frame || camera.latest_counter == counter) return false;
    const size_t n = std::min(camera.latest_frame.size(), into.size());
    if (n > 0) std::memcpy(into.data(), camera.latest_frame.data(), n);
    counter = camera.latest_counter;
    if (tag != nullptr) *tag = FrameTag{camera.latest_number, camera.latest_arrival, camera.latest_size};
    return true;
}

void ring_frames_between(CameraState& camera, uint64_t after, uint64_t up_to,
                         std::vector<FrameTag>& out) {
    out.clear();
    if (up_to <= after) return;
    // Before the lock: nothing allocates under it. The slot count is fixed
    // once the camera is open.
    const uint64_t most = std::min<uint64_t>(up_to - after, camera.record_slots.size());
    out.reserve(most);
    std::lock_guard<std::mutex> lock(camera.mutex);
    // Frame numbers never decrease along the ring: look back from the newest.
    for (uint64_t back = 1; back <= camera.ring_filled && out.size() < most; ++back) {
        const uint64_t slot = slot_before_next(camera, back);
        const uint64_t number = camera.record_frame_numbers[slot];
        if (number <= after) break;
        if (number <= up_to)
            out.push_back(FrameTag{number, camera.record_arrival_times[slot], camera.record_sizes[slot]});
    }
    std::reverse(out.begin(), out.end());
}

bool copy_ring_frame(CameraState& camera, uint64_t number, std::vector<uint8_t>& into) {
    std::lock_guard<std::mutex> lock(camera.mutex);
    for (uint64_t back = 1; back <= camera.ring_filled; ++back) {
        const uint64_t slot = slot_before_next(camera, back);
        const uint64_t here = camera.record_frame_numbers[slot];
        if (here < number) break;
        if (here != number) continue;
        const size_t n = std::min<size_t>(camera.record_sizes[slot], into.size());
        if (n > 0) std::memcpy(into.data(), camera.record_slots[slot].data(), n);
        return true;
    }
    return false;
}

uint32_t frames_received(CameraState& camera) {
    std::lock_guard<std::mutex> lock(camera.mutex);
    return camera.received;
}

void open_record_window(CameraState& camera, const RecordWindow& window) {
    std::lock_guard<std::mutex> lock(camera.mutex);
    RecordWindow& w = camera.record_window;
    w = window;
    // The window's frames so far are the ring's newest ones: look back from
    // the newest slot while they arrived inside the window.
    const uint64_t slots = camera.record_slots.size();
    uint64_t count = 0;
    if (!camera.ring_frozen) {
        while (count < camera.ring_filled) {
            const uint64_t slot = (camera.ring_next + slots - 1 - count) % slots;
            if (camera.record_arrival_times[slot] < w.start_time) break;
            ++count;
        }
    }
    w.window_count = count;
    w.window_first = slots == 0 ? 0 : (camera.ring_next + slots - count) % slots;
    camera.ring_frozen = false;
    w.active = true;
}

RecordWindow close_record_window(CameraState& camera) {
    std::lock_guard<std::mutex> lock(camera.mutex);
    camera.record_window.active = false;
    camera.ring_frozen = true;
    return camera.record_window;
}

void resume_ring(CameraState& camera) {
    std::lock_guard<std::mutex> lock(camera.mutex);
    camera.record_window.active = false;
    camera.ring_frozen = false;
}
