// A thread that nobody joins, started so that it is detached while it still
// runs. The Windows build's thread library mishandles detaching a thread
// that has already ended: the next thread started then never runs. A body
// that may end at once (a short answer on a fast link) would hit that, so
// the new thread waits until it has been detached before it begins.
#ifndef COMMON_DETACHED_THREAD_H
#define COMMON_DETACHED_THREAD_H

#include <future>
#include <system_error>
#include <thread>
#include <utility>

// Runs body() on a thread of its own; false (and body never runs) when no
// thread could be started.
template <class Body>
bool start_detached_thread(Body body) {
    std::promise<void> detached;
    std::future<void> gate = detached.get_future();
    try {
        std::thread([gate = std::move(gate), body = std::move(body)]() mutable {
            gate.wait();
            body();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    detached.set_value();
    return true;
}

#endif
