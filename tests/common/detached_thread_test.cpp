// Threads started one after another whose bodies end at once: each must run,
// including those started right after one that had already ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "common/detached_thread.h"

TEST(DetachedThread, EveryThreadRunsWhenTheOnesBeforeEndedAtOnce) {
    const int count = 3000;
    // Shared, not on this stack: a thread that is late still has its counter.
    const auto ran = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(start_detached_thread([ran] { ran->fetch_add(1); }));
    }
    // A bound only so that a lost thread fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (ran->load() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ran->load(), count);
}
