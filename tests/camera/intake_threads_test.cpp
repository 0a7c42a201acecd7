// Several callback threads against the main thread's recording cycle and
// newest-frame copies, as the camera library and the control loop run them.
// Meant for ThreadSanitizer as much as for the checks below.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/decode.h"
#include "camera/record_store.h"
#include "camera/recording.h"

namespace {

const size_t transfer = 64;
const int producers = 4;
const int frames_per_producer = 1500;

TEST(IntakeThreads, RecordingWhileSeveralThreadsDeliver) {
    CameraState camera;
    camera.transfer_size = transfer;
    const uint64_t slots = 300;
    ASSERT_TRUE(size_record_store(*camera.store, slots, transfer));
    Settings settings;
    settings.record_seconds = 0.1;

    std::atomic<uint32_t> next_sequence{0};
    std::atomic<int> running{producers};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            std::vector<uint8_t> bytes(transfer, static_cast<uint8_t>(p + 1));
            for (int i = 0; i < frames_per_producer; ++i) {
                VXC_XferRecord record{};
                record.data = bytes.data();
                record.size = static_cast<uint32_t>(i % 3 == 0 ? transfer / 2 : transfer);
                record.sequence = static_cast<uint16_t>(next_sequence.fetch_add(1));
                record.damaged = i % 17 == 0 ? 1 : 0;
                on_frame(&record, &camera);
                if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            running.fetch_sub(1);
        });
    }

    std::vector<uint8_t> copy(transfer);
    uint64_t copied = 0;
    int recordings = 0;
    while (running.load() > 0) {
        ControlState state;
        ClipTimeline clip;
        start_recording(state, camera, settings);
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            copy_newest_frame(*camera.store, copied, copy);
        }
        finish_recording(state, clip, camera, settings);
        ++recordings;
        ASSERT_LE(clip.frames.count, slots);
        // Frame numbers never decrease, so neither do the times.
        const std::vector<int64_t>& times = clip.frames.times_ms;
        for (size_t i = 1; i < times.size(); ++i) ASSERT_LE(times[i - 1], times[i]);
        // Nothing is written into the clip's slots while it is kept, though
        // frames keep coming; back to live, the ring runs again.
        if (clip.frames.count > 0) {
            const ClipFrame frame = frozen_frame(clip.frames.frozen, 0);
            const uint8_t* data = frame.data;
            const uint32_t size = frame.size;
            const std::vector<uint8_t> first(data, data + transfer);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(std::vector<uint8_t>(data, data + transfer), first);
            EXPECT_TRUE(size == transfer || size == transfer / 2) << size;
        }
        resume_ring(*camera.store);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread& t : threads) t.join();

    const uint32_t total = producers * frames_per_producer;
    EXPECT_GT(recordings, 0);
    const FrameCounts counts = frame_counts(*camera.store);
    EXPECT_EQ(counts.received, total);
    // Numbers are taken before the lock, so threads hand frames over out of
    // order: those come late, and none was lost.
    EXPECT_EQ(counts.dropped, 0u);
    EXPECT_LE(counts.latest_counter + counts.damaged, total);
    EXPECT_GE(counts.latest_counter + counts.damaged + counts.late, total);
    EXPECT_EQ(counts.damaged, static_cast<uint32_t>(producers * ((frames_per_producer + 16) / 17)));
}

}  // namespace
