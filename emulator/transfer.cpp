// Threading: see transfer.h. One capture thread and the delivery threads per
// transfer; everything they share is under Transfer::mutex, and no lock is
// held while a frame is coded or the callback runs.
#include "emulator/transfer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "emulator/codec.h"
#include "emulator/encoder.h"
#include "emulator/trace.h"

namespace vxcemu {

namespace {

using Clock = std::chrono::steady_clock;

struct Slot {
    std::vector<uint8_t> bytes;
    VXC_XferRecord record{};
    uint64_t k = 0;  // capture index: taken at t0 + k ms
};

}  // namespace

struct Transfer {
    TransferSettings settings;
    VXC_FrameCallback callback = nullptr;
    void* user = nullptr;
    uint32_t transfer_size = 0;
    std::vector<Slot> slots;

    mutable std::mutex mutex;  // guards t0, queue, spare, turn, stopping, thread_ids
    Clock::time_point t0;                  // when capture index 0 was due
    std::condition_variable frames_ready;  // delivery threads wait here
    std::condition_variable stop_signal;   // the capture thread sleeps here
    std::deque<int> queue;                 // coded frames, oldest first
    std::vector<int> spare;                // slots free to capture into
    uint32_t turn = 0;                     // delivery thread whose turn it is
    bool stopping = false;
    std::vector<std::thread::id> thread_ids;

    std::thread capture;
    std::vector<std::thread> deliverers;
};

namespace {

double seconds_of(Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

bool every(uint32_t period, uint64_t k) { return period != 0 && (k + 1) % period == 0; }

// Frees the queued frames a camera's ring would have overwritten by now:
// the oldest beyond `room`, and those captured before oldest_kept. Under the
// mutex.
void drop_overwritten(Transfer& t, size_t room, Clock::time_point oldest_kept) {
    while (!t.queue.empty() && (t.queue.size() > room ||
                                t.t0 + std::chrono::milliseconds(t.slots[t.queue.front()].k) < oldest_kept)) {
        t.spare.push_back(t.queue.front());
        t.queue.pop_front();
    }
}

void capture_main(Transfer* t) {
    const TransferSettings& s = t->settings;
    FrameEncoder encoder;
    if (!s.stall) encoder_init(encoder, encoded_scene_for(static_cast<int>(s.width), static_cast<int>(s.height)), s.filmed);

    std::unique_lock<std::mutex> lock(t->mutex);
    if (s.stall) {
        t->stop_signal.wait(lock, [&] { return t->stopping; });
        return;
    }
    const Clock::time_point t0 = Clock::now();
    t->t0 = t0;
    trace_capture_clock(0, seconds_of(t0));
    // A camera's ring holds the frames of its last ring_count milliseconds,
    // whenever they are read: a frame whose time lies further back is gone,
    // whether the reader fell behind (the queue) or this thread did (an
    // overloaded machine), so no frame is handed over older than a camera's
    // would be (here, and again when it is handed over). Its sequence number
    // is skipped, and one sequence step stays one millisecond.
    const auto ring_span = std::chrono::milliseconds(s.ring_count);
    for (uint64_t k = 0;; ++k) {
        const Clock::time_point due = t0 + std::chrono::milliseconds(k);
        // A frame already due is taken at once: where every timed wait costs a
        // round trip to a server (Wine), waiting anyway would slow the clock.
        if (Clock::now() < due) {
            if (t->stop_signal.wait_until(lock, due, [&] { return t->stopping; })) return;
        } else if (t->stopping) {
            return;
        }
        const Clock::time_point now = Clock::now();
        if (now - due > ring_span) k = static_cast<uint64_t>((now - t0) / std::chrono::milliseconds(1));
        if (every(s.lose_every, k)) continue;

        // Spare slots never run out: ring_count + 2 slots cover the queue,
        // the one frame being delivered and the one being captured.
        const int slot = t->spare.back();
        t->spare.pop_back();
        lock.unlock();

        Slot& frame = t->slots[slot];
        const size_t size = encode_frame(encoder, k, frame.bytes.data(), frame.bytes.size());
        frame.record.data = frame.bytes.data();
        frame.record.size = static_cast<uint32_t>(size);
        frame.record.sequence = static_cast<uint16_t>((s.sequence_start + k) & 0xFFFF);
        frame.record.damaged = every(s.damage_every, k) ? 1 : 0;
        frame.record.reserved = 0;
        frame.k = k;
        if (frame.record.damaged) {
            // A damaged frame carries garbled bytes, as it would off a bad link.
            for (size_t i = size / 2; i < size && i < size / 2 + 64; ++i) frame.bytes[i] ^= 0x5A;
        }

        lock.lock();
        drop_overwritten(*t, s.ring_count - 1, Clock::now() - ring_span);
        t->queue.push_back(slot);
        t->frames_ready.notify_all();
    }
}

void deliver_main(Transfer* t, uint32_t me) {
    const auto ring_span = std::chrono::milliseconds(t->settings.ring_count);
    std::unique_lock<std::mutex> lock(t->mutex);
    for (;;) {
        t->frames_ready.wait(lock, [&] { return t->stopping || (t->turn == me && !t->queue.empty()); });
        if (t->stopping) return;
        // Queued while the capture thread, held back too, could not drop it.
        drop_overwritten(*t, t->settings.ring_count, Clock::now() - ring_span);
        if (t->queue.empty()) continue;
        const int slot = t->queue.front();
        t->queue.pop_front();
        lock.unlock();
        t->callback(&t->slots[slot].record, t->user);
        lock.lock();
        t->spare.push_back(slot);
        t->turn = (t->turn + 1) % t->settings.threads;
        if (t->settings.threads > 1) t->frames_ready.notify_all();
    }
}

}  // namespace

TransferPtr start_transfer(const TransferSettings& settings, VXC_FrameCallback callback, void* user) {
    TransferPtr t(new Transfer);
    t->settings = settings;
    if (t->settings.threads == 0) t->settings.threads = 1;
    if (t->settings.ring_count == 0) t->settings.ring_count = 1;
    t->callback = callback;
    t->user = user;
    t->transfer_size = transfer_size_for(settings.width, settings.height);
    const size_t slot_count = t->settings.ring_count + 2;
    t->slots.resize(slot_count);
    for (size_t i = 0; i < slot_count; ++i) {
        t->slots[i].bytes.assign(t->transfer_size, 0);
        t->spare.push_back(static_cast<int>(i));
    }
    std::lock_guard<std::mutex> lock(t->mutex);
    t->capture = std::thread(capture_main, t.get());
    t->thread_ids.push_back(t->capture.get_id());
    for (uint32_t i = 0; i < t->settings.threads; ++i) {
        t->deliverers.emplace_back(deliver_main, t.get(), i);
        t->thread_ids.push_back(t->deliverers.back().get_id());
    }
    return t;
}

bool on_transfer_thread(const Transfer& t) {
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const std::thread::id& id : t.thread_ids)
        if (id == std::this_thread::get_id()) return true;
    return false;
}

void stop_transfer(Transfer& t) {
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.stopping = true;
    }
    t.stop_signal.notify_all();
    t.frames_ready.notify_all();
    if (t.capture.joinable()) t.capture.join();
    for (std::thread& d : t.deliverers)
        if (d.joinable()) d.join();
}

void TransferDeleter::operator()(Transfer* t) const {
    stop_transfer(*t);
    delete t;
}

}  // namespace vxcemu
