// The frame transfer of one emulated camera.
//
// A capture thread takes frame k at t0 + k ms on the steady clock (sleeping
// until then, woken early only to stop), codes it and queues it; the camera
// holds the frames of its last ring_count milliseconds (at most ring_count
// frames) and drops older ones, whose sequence numbers are then skipped:
// those the consumer did not take in time, and those a capture thread more
// than ring_count ms late (a busy machine) never took. So no frame is older
// when handed over than a camera's ring would let it be, and sequence steps
// always count milliseconds.
// Delivery threads (VXCEMU_THREADS, default 1) hand the queued frames to the
// callback strictly in order and one at a time, taking turns: with several
// threads each call may come from another thread, but calls never overlap.
//
// Threading: Transfer::mutex guards the queue, the spare slots, the turn and
// the stop flag; the capture thread alone uses the encoder and writes a slot
// while it owns it (neither queued nor spare). stop_transfer joins every
// thread, so no callback runs once it has returned.
#ifndef VXCEMU_TRANSFER_H
#define VXCEMU_TRANSFER_H

#include <cstdint>
#include <memory>

#include "common/vxclib.h"
#include "emulator/encoder.h"

namespace vxcemu {

struct TransferSettings {
    uint32_t width = 800, height = 600;
    uint32_t ring_count = 64;
    uint32_t lose_every = 0;      // every N-th frame lost (0: none)
    uint32_t damage_every = 0;    // every N-th frame flagged damaged (0: none)
    uint32_t sequence_start = 0;
    bool stall = false;           // start, but deliver nothing
    uint32_t threads = 1;         // delivery threads
    FilmedScene filmed;           // the scene and its events
};

struct Transfer;

// Releases a transfer; stops it first if it still runs.
struct TransferDeleter {
    void operator()(Transfer* t) const;
};
using TransferPtr = std::unique_ptr<Transfer, TransferDeleter>;

TransferPtr start_transfer(const TransferSettings& settings, VXC_FrameCallback callback, void* user);

// True when the calling thread is one of the transfer's own threads (a
// callback that asks to end its own transfer cannot wait for itself).
bool on_transfer_thread(const Transfer& t);

void stop_transfer(Transfer& t);

}  // namespace vxcemu

#endif
