// Persistent worker threads for the decoder: created once, on the first call
// that asks for more than one thread, and kept for the life of the process.
//
// Threading: run_parallel may be called from any thread. One call at a time
// uses the workers (run_mutex); a call that finds them busy runs all its
// parts on its own thread instead of waiting. Job fields are guarded by
// Pool::mutex; workers sleep on `wake` and the caller on `done`.
#ifndef VXCEMU_DECODE_POOL_H
#define VXCEMU_DECODE_POOL_H

namespace vxcemu {

constexpr int decode_pool_threads = 4;  // the calling thread and three workers

// Runs part(context, i) for every i in [0, parts), on at most `threads`
// threads (the caller's included, capped at decode_pool_threads); parts are
// handed out one at a time, so more parts than threads balance the load.
// Returns when all parts have finished.
void run_parallel(int parts, int threads, void (*part)(void* context, int index), void* context);

}  // namespace vxcemu

#endif
