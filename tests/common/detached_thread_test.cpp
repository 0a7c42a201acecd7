// Threads started in quick succession from several threads, whose bodies end
// at once: each must run, including those started right after one that had
// already ended. (A thread library that mishandles that loses threads or
// crashes here, most often on a busy machine.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "common/detached_thread.h"

TEST(DetachedThread, EveryThreadRunsWhenTheOnesBeforeEndedAtOnce) {
    const int starters = 16, each = 300;
    // Shared, not on this stack: a thread that is late still has its counter.
    const auto ran = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < starters; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < each; ++i) {
                if (!start_detached_thread([ran] { ran->fetch_add(1); })) refused.fetch_add(1);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // A bound only so that a lost thread fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (ran->load() < starters * each && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(ran->load(), starters * each);
}
