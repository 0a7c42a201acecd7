// The transfer behaves like the camera: frames in order, stamped with their
// capture index, losses and damage where configured, the ring dropping the
// oldest frames for a slow consumer, and no callback after the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "emulator/stamp.h"
#include "tests/emulator/emulator_test_support.h"

namespace {

// A ring of half a second keeps a busy test machine from losing frames of
// its own, so that exactly the configured losses show.
constexpr uint32_t deep_ring = 512;

uint32_t capture_index(uint16_t sequence, uint32_t start) { return (sequence - start) & 0xFFFFu; }

class Transfer : public ::testing::Test {
protected:
    void TearDown() override { close_test_camera(cam); }
    TestCamera cam;
};

TEST_F(Transfer, FramesDecodeToTheirOwnStampInOrder) {
    ASSERT_EQ(configure({}), 0);
    ASSERT_TRUE(open_test_camera(cam, deep_ring));
    Collector c;
    ASSERT_TRUE(collect(cam, c, 600));
    std::vector<uint8_t> picture;
    for (size_t i = 0; i < c.frames.size(); ++i) {
        const Frame& f = c.frames[i];
        ASSERT_LE(f.size, cam.transfer_size);
        ASSERT_FALSE(f.damaged);
        ASSERT_EQ(decode(cam, in_transfer_buffer(cam, f.bytes), picture), 0) << "frame " << i;
        // The first frame of a transfer is capture index 0; none is lost here.
        EXPECT_EQ(read_frame_stamp(picture.data(), cam.width, cam.height, cam.stride), static_cast<int64_t>(i));
        EXPECT_EQ(f.sequence, static_cast<uint16_t>(i));
    }
}

TEST_F(Transfer, SequenceStartsWhereConfiguredAndWraps) {
    ASSERT_EQ(configure({{"VXCEMU_SEQ_START", "65500"}}), 0);
    ASSERT_TRUE(open_test_camera(cam, deep_ring));
    Collector c;
    ASSERT_TRUE(collect(cam, c, 100));
    EXPECT_EQ(c.frames[0].sequence, 65500);
    EXPECT_EQ(c.frames[35].sequence, 65535);
    EXPECT_EQ(c.frames[36].sequence, 0);
    EXPECT_EQ(c.frames[99].sequence, 63);
}

TEST_F(Transfer, EveryNthFrameIsLostAndItsNumbersSkipped) {
    ASSERT_EQ(configure({{"VXCEMU_LOSE", "7"}}), 0);
    ASSERT_TRUE(open_test_camera(cam, deep_ring));
    Collector c;
    ASSERT_TRUE(collect(cam, c, 240));
    std::vector<uint8_t> picture;
    uint32_t expected = 0;
    for (const Frame& f : c.frames) {
        if ((expected + 1) % 7 == 0) ++expected;  // frames 6, 13, 20, ... never arrive
        ASSERT_EQ(f.sequence, expected);
        ASSERT_EQ(decode(cam, in_transfer_buffer(cam, f.bytes), picture), 0);
        // The stamp counts the lost frames as well: the gap is visible in the picture.
        ASSERT_EQ(read_frame_stamp(picture.data(), cam.width, cam.height, cam.stride), expected);
        ++expected;
    }
}

TEST_F(Transfer, EveryNthFrameIsFlaggedDamaged) {
    ASSERT_EQ(configure({{"VXCEMU_DAMAGE", "5"}, {"VXCEMU_SEQ_START", "100"}}), 0);
    ASSERT_TRUE(open_test_camera(cam, deep_ring));
    Collector c;
    ASSERT_TRUE(collect(cam, c, 200));
    std::vector<uint8_t> picture;
    for (size_t i = 0; i < c.frames.size(); ++i) {
        const Frame& f = c.frames[i];
        const uint32_t k = capture_index(f.sequence, 100);
        ASSERT_EQ(k, i) << "no frame is lost";
        EXPECT_EQ(f.damaged, (k + 1) % 5 == 0) << "frame " << k;
        if (!f.damaged) {
            ASSERT_EQ(decode(cam, in_transfer_buffer(cam, f.bytes), picture), 0);
            EXPECT_EQ(read_frame_stamp(picture.data(), cam.width, cam.height, cam.stride), k);
        }
    }
}

struct BlockingConsumer {
    std::atomic<bool> release{false};
    std::atomic<bool> first_arrived{false};
    Collector collector;
};

void block_on_first_frame(const VXC_XferRecord* record, void* user) {
    BlockingConsumer& b = *static_cast<BlockingConsumer*>(user);
    if (!b.first_arrived.exchange(true))
        while (!b.release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    collect_frame(record, &b.collector);
}

TEST_F(Transfer, RingKeepsOnlyTheNewestFramesForASlowConsumer) {
    ASSERT_EQ(configure({}), 0);
    ASSERT_TRUE(open_test_camera(cam, 8));
    BlockingConsumer b;
    b.collector.wanted = 40;
    ASSERT_EQ(VXC_BeginXferData(cam.handle, block_on_first_frame, &b), 0);
    while (!b.first_arrived.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The camera goes on capturing while the consumer is stuck in frame 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    b.release = true;
    ASSERT_TRUE(wait_for_frames(b.collector));
    ASSERT_EQ(VXC_EndXferData(cam.handle), 0);

    const std::vector<Frame>& f = b.collector.frames;
    EXPECT_EQ(f[0].sequence, 0);
    const uint32_t jump = f[1].sequence - f[0].sequence;
    EXPECT_GT(jump, 9u) << "the frames captured while the consumer was stuck were dropped";
    // What the ring held comes next, in order, with the stamps of the capture.
    std::vector<uint8_t> picture;
    for (size_t i = 1; i < 9; ++i) {
        EXPECT_EQ(f[i].sequence, static_cast<uint16_t>(f[1].sequence + (i - 1)));
        ASSERT_EQ(decode(cam, in_transfer_buffer(cam, f[i].bytes), picture), 0);
        EXPECT_EQ(read_frame_stamp(picture.data(), cam.width, cam.height, cam.stride), f[i].sequence);
    }
}

struct SlowConsumer {
    std::atomic<int> running{0};
    std::atomic<int> calls{0};
};

void slow_callback(const VXC_XferRecord*, void* user) {
    SlowConsumer& s = *static_cast<SlowConsumer*>(user);
    ++s.running;
    ++s.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --s.running;
}

TEST_F(Transfer, NoCallbackRunsOnceTheTransferHasEnded) {
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        ASSERT_EQ(configure({{"VXCEMU_THREADS", threads}}), 0);
        ASSERT_TRUE(open_test_camera(cam));
        SlowConsumer s;
        ASSERT_EQ(VXC_BeginXferData(cam.handle, slow_callback, &s), 0);
        while (s.running.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(VXC_EndXferData(cam.handle), 0);
        EXPECT_EQ(s.running.load(), 0);
        const int calls = s.calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(s.calls.load(), calls);
        EXPECT_NE(VXC_EndXferData(cam.handle), 0) << "no transfer left to end";
        close_test_camera(cam);
    }
}

struct TurnWatcher {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    Collector collector;
};

void watch_turns(const VXC_XferRecord* record, void* user) {
    TurnWatcher& w = *static_cast<TurnWatcher*>(user);
    if (++w.inside > 1) ++w.overlaps;
    collect_frame(record, &w.collector);
    std::this_thread::yield();
    --w.inside;
}

TEST_F(Transfer, SeveralThreadsTakeTurnsInOrder) {
    ASSERT_EQ(configure({{"VXCEMU_THREADS", "3"}}), 0);
    ASSERT_TRUE(open_test_camera(cam, deep_ring));
    TurnWatcher w;
    w.collector.wanted = 90;
    ASSERT_EQ(VXC_BeginXferData(cam.handle, watch_turns, &w), 0);
    ASSERT_TRUE(wait_for_frames(w.collector));
    ASSERT_EQ(VXC_EndXferData(cam.handle), 0);
    std::set<std::thread::id> threads;
    for (size_t i = 0; i < w.collector.frames.size(); ++i) {
        EXPECT_EQ(w.collector.frames[i].sequence, i);
        threads.insert(w.collector.frames[i].thread);
    }
    EXPECT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(w.overlaps.load(), 0);
}

TEST_F(Transfer, StalledTransferStartsButDeliversNothing) {
    ASSERT_EQ(configure({{"VXCEMU_STALL", "1"}}), 0);
    ASSERT_TRUE(open_test_camera(cam));
    Collector c;
    c.wanted = 1;
    ASSERT_EQ(VXC_BeginXferData(cam.handle, collect_frame, &c), 0);
    EXPECT_FALSE(wait_for_frames(c, 0.3));
    EXPECT_EQ(VXC_EndXferData(cam.handle), 0);
    EXPECT_EQ(c.calls, 0u);
}

void end_own_transfer(const VXC_XferRecord*, void* user) {
    auto* result = static_cast<std::pair<VXC_HANDLE, std::atomic<int>>*>(user);
    int expected = 1000;
    result->second.compare_exchange_strong(expected, VXC_EndXferData(result->first));
}

TEST_F(Transfer, CallbackCannotEndItsOwnTransfer) {
    ASSERT_EQ(configure({}), 0);
    ASSERT_TRUE(open_test_camera(cam));
    std::pair<VXC_HANDLE, std::atomic<int>> result{cam.handle, 1000};
    ASSERT_EQ(VXC_BeginXferData(cam.handle, end_own_transfer, &result), 0);
    while (result.second.load() == 1000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_NE(result.second.load(), 0) << "a callback waiting for itself would never return";
    EXPECT_EQ(VXC_EndXferData(cam.handle), 0);
}

TEST_F(Transfer, CloseStopsARunningTransfer) {
    ASSERT_EQ(configure({}), 0);
    ASSERT_TRUE(open_test_camera(cam));
    SlowConsumer s;
    ASSERT_EQ(VXC_BeginXferData(cam.handle, slow_callback, &s), 0);
    while (s.calls.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(VXC_CloseDevice(cam.handle), 0);
    cam.handle = nullptr;
    EXPECT_EQ(s.running.load(), 0);
}

}  // namespace
