// Threading: see decode_pool.h. Workers hold Pool::mutex only to take a
// part or report one done, never while decoding.
#include "emulator/decode_pool.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vxcemu {

namespace {

struct Pool {
    std::mutex run_mutex;  // guards use of the workers: one job at a time

    std::mutex mutex;      // guards every field below
    std::condition_variable wake;
    std::condition_variable done;
    uint64_t generation = 0;
    void (*part)(void*, int) = nullptr;
    void* context = nullptr;
    int parts = 0;
    int next = 0;
    int finished = 0;
    int helpers_allowed = 0;  // workers that may still join the current job
};

// Takes parts of the current job until none is left. Called with the lock held.
void work_on(Pool& pool, std::unique_lock<std::mutex>& lock) {
    while (pool.part && pool.next < pool.parts) {
        const int index = pool.next++;
        void (*part)(void*, int) = pool.part;
        void* context = pool.context;
        lock.unlock();
        part(context, index);
        lock.lock();
        if (++pool.finished == pool.parts) pool.done.notify_all();
    }
}

void worker_main(Pool* pool) {
    std::unique_lock<std::mutex> lock(pool->mutex);
    uint64_t seen = 0;
    for (;;) {
        pool->wake.wait(lock, [&] { return pool->generation != seen; });
        seen = pool->generation;
        if (pool->helpers_allowed == 0) continue;
        --pool->helpers_allowed;
        work_on(*pool, lock);
    }
}

// The workers park on the pool for the life of the process and are never
// joined: joining at unload would run inside the loader on Windows and hang.
Pool& pool_instance() {
    static Pool* pool = [] {
        Pool* p = new Pool;
        for (int i = 1; i < decode_pool_threads; ++i) std::thread(worker_main, p).detach();
        return p;
    }();
    return *pool;
}

}  // namespace

void run_parallel(int parts, int threads, void (*part)(void* context, int index), void* context) {
    if (parts <= 1 || threads <= 1) {
        for (int i = 0; i < parts; ++i) part(context, i);
        return;
    }
    Pool& pool = pool_instance();
    std::unique_lock<std::mutex> run(pool.run_mutex, std::try_to_lock);
    if (!run.owns_lock()) {
        for (int i = 0; i < parts; ++i) part(context, i);
        return;
    }
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.part = part;
    pool.context = context;
    pool.parts = parts;
    pool.next = 0;
    pool.finished = 0;
    pool.helpers_allowed = (threads < decode_pool_threads ? threads : decode_pool_threads) - 1;
    ++pool.generation;
    pool.wake.notify_all();
    work_on(pool, lock);
    pool.done.wait(lock, [&] { return pool.finished == pool.parts; });
    pool.part = nullptr;
    pool.context = nullptr;
    pool.helpers_allowed = 0;
}

}  // namespace vxcemu
