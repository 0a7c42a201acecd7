// The transfer behaves like the camera: frames in order, stamped with their
// capture index, losses and damage where configured, the ring dropping the
// oldest frames for a slow consumer, and no callback after the end.
//
// Every check holds at any pace: a machine too busy to keep up makes the
// camera lose frames (their sequence numbers skipped, one number per
// millisecond), so the checks compare stamps with sequence numbers and never
// count on consecutive frames where the pace decides.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "emulator/stamp.h"
#include "emulator_test_support.h"

namespace {

// A ring of half a second keeps a busy test machine from losing frames of
// its own, so that exactly the configured losses show.
constexpr uint32_t deep_ring = 512;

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
    EXPECT_EQ(c.frames[0].sequence, 0) << "the first frame of a transfer is capture index 0";
    for (size_t i = 0; i < c.frames.size(); ++i) {
        const Frame& f = c.frames[i];
        ASSERT_LE(f.size, cam.transfer_size);
        ASSERT_FALSE(f.damaged);
        ASSERT_EQ(decode(cam, in_transfer_buffer(cam, f.bytes), picture), 0) << "frame " << i;
        EXPECT_EQ(read_frame_stamp(picture.data(), cam.width, cam.height, cam.stride), f.sequence);
        if (i > 0) {
            EXPECT_GT(f.sequence, c.frames[i - 1].sequence) << "frame " << i;
        }
    }
}

// Pixels outside the stamp that differ from the reference by more than any
// sensor noise would.
int changed_pixels(const TestCamera& cam, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int x0, y0, x1, y1;
    vxcemu::frame_stamp_bounds(static_cast<int>(cam.width), static_cast<int>(cam.height), &x0, &y0, &x1, &y1);
    int changed = 0;
    for (uint32_t y = 0; y < cam.height; ++y)
        for (uint32_t x = 0; x < cam.width; ++x) {
            if (static_cast<int>(x) < x1 && static_cast<int>(y) < y1) continue;
            const size_t i = size_t(y) * cam.stride + x;
            if (std::abs(int(a[i]) - int(b[i])) > 40) ++changed;
        }
    return changed;
}

TEST_F(Transfer, StillSceneChangesOnlyByNoiseAndItsEventsStartOnTheirFrame) {
    // Five events 100 ms apart: a busy machine may lose the 50 frames of
    // one, never of all five.
    ASSERT_EQ(configure({{"VXCEMU_SCENE", "still"}, {"VXCEMU_EVENTS", "0.3,0.4,0.5,0.6,0.7"}}), 0);
    ASSERT_TRUE(open_test_camera(cam, deep_ring));
    Collector c;
    ASSERT_TRUE(collect(cam, c, 800));
    std::vector<uint8_t> reference, picture;
    ASSERT_LT(capture_index(c.frames[0].sequence), 300u);
    ASSERT_EQ(decode(cam, in_transfer_buffer(cam, c.frames[0].bytes), reference), 0);
    double noise_sum = 0;
    int still_frames = 0, event_frames = 0;
    for (size_t i = 1; i < c.frames.size(); ++i) {
        const uint32_t k = capture_index(c.frames[i].sequence);
        SCOPED_TRACE(k);
        ASSERT_EQ(decode(cam, in_transfer_buffer(cam, c.frames[i].bytes), picture), 0);
        EXPECT_EQ(read_frame_stamp(picture.data(), cam.width, cam.height, cam.stride), k);
        const bool in_event = k >= 300 && k < 750 && (k - 300) % 100 < 50;
        const int changed = changed_pixels(cam, picture, reference);
        if (in_event) {
            EXPECT_GT(changed, 10000) << "the ball, about 20,000 pixels";
            ++event_frames;
        } else {
            EXPECT_EQ(changed, 0);
            ++still_frames;
            double sum = 0;
            for (size_t p = 0; p < picture.size(); ++p) sum += std::abs(int(picture[p]) - int(reference[p]));
            noise_sum += sum / picture.size();
        }
    }
    EXPECT_GT(event_frames, 0);
    // Noise that survives the coding: about 1.5 levels in each frame, so
    // about 1.7 between two frames on average.
    const double noise = noise_sum / still_frames;
    EXPECT_GT(noise, 0.8);
    EXPECT_LT(noise, 3.0);
}

TEST_F(Transfer, SequenceStartsWhereConfiguredAndWraps) {
    ASSERT_EQ(configure({{"VXCEMU_SEQ_START", "65500"}}), 0);
    ASSERT_TRUE(open_test_camera(cam, deep_ring));
    Collector c;
    ASSERT_TRUE(collect(cam, c, 100));
    EXPECT_EQ(c.frames[0].sequence, 65500);
    // 100 frames reach past capture index 35, the last before the wrap.
    uint32_t previous = 0;
    for (size_t i = 1; i < c.frames.size(); ++i) {
        const uint32_t k = capture_index(c.frames[i].sequence, 65500);
        EXPECT_GT(k, previous) << "frame " << i;
        previous = k;
    }
    EXPECT_GE(previous, 99u);
    EXPECT_LT(c.frames.back().sequence, 65500);
}

TEST_F(Transfer, EveryNthFrameIsLostAndItsNumbersSkipped) {
    ASSERT_EQ(configure({{"VXCEMU_LOSE", "7"}}), 0);
    ASSERT_TRUE(open_test_camera(cam, deep_ring));
    Collector c;
    ASSERT_TRUE(collect(cam, c, 240));
    std::vector<uint8_t> picture;
    int64_t previous = -1;
    for (const Frame& f : c.frames) {
        EXPECT_NE((f.sequence + 1) % 7, 0) << "frames 6, 13, 20, ... never arrive";
        EXPECT_GT(f.sequence, previous);
        ASSERT_EQ(decode(cam, in_transfer_buffer(cam, f.bytes), picture), 0);
        // The stamp counts the lost frames as well: the gap is visible in the picture.
        ASSERT_EQ(read_frame_stamp(picture.data(), cam.width, cam.height, cam.stride), f.sequence);
        previous = f.sequence;
    }
}

TEST_F(Transfer, EveryNthFrameIsFlaggedDamaged) {
    ASSERT_EQ(configure({{"VXCEMU_DAMAGE", "5"}, {"VXCEMU_SEQ_START", "100"}}), 0);
    ASSERT_TRUE(open_test_camera(cam, deep_ring));
    Collector c;
    ASSERT_TRUE(collect(cam, c, 200));
    std::vector<uint8_t> picture;
    int damaged = 0;
    for (size_t i = 0; i < c.frames.size(); ++i) {
        const Frame& f = c.frames[i];
        const uint32_t k = capture_index(f.sequence, 100);
        if (i > 0) {
            ASSERT_GT(k, capture_index(c.frames[i - 1].sequence, 100));
        }
        EXPECT_EQ(f.damaged, (k + 1) % 5 == 0) << "frame " << k;
        damaged += f.damaged ? 1 : 0;
        if (!f.damaged) {
            ASSERT_EQ(decode(cam, in_transfer_buffer(cam, f.bytes), picture), 0);
            EXPECT_EQ(read_frame_stamp(picture.data(), cam.width, cam.height, cam.stride), k);
        }
    }
    EXPECT_GT(damaged, 0);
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

    // 300 ms stuck are 300 capture indices, however slowly the camera's own
    // thread ran: of them, only the 8 newest stayed in the ring.
    const std::vector<Frame>& f = b.collector.frames;
    const uint32_t jump = f[1].sequence - f[0].sequence;
    EXPECT_GT(jump, 9u) << "the frames captured while the consumer was stuck were dropped";
    // What the ring held comes next, in order, with the stamps of the
    // capture; where the consumer is still too slow, more are dropped.
    std::vector<uint8_t> picture;
    for (size_t i = 1; i < f.size(); ++i) {
        EXPECT_GT(f[i].sequence, f[i - 1].sequence) << "frame " << i;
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
        if (i > 0) {
            EXPECT_GT(w.collector.frames[i].sequence, w.collector.frames[i - 1].sequence);
        }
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
