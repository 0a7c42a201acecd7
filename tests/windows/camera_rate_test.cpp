// The emulator DLL, loaded by name as the maker's library would be, feeding
// the intake: every frame it numbers reaches on_frame or is counted as
// dropped, none damaged, and the frames keep coming at the camera's rate.
// The rate is recorded, not asserted: a camera on a busy machine drops the
// frames it cannot take in time.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "camera/camera.h"
#include "camera/record_store.h"
#include "camera/recording.h"
#include "platform/clock.h"

namespace {

struct Counts {
    uint32_t received;
    uint32_t dropped;
    uint32_t damaged;
    uint64_t frame_number;
    uint64_t latest_counter;
    double at;
};

Counts counts_of(CameraState& camera) {
    const FrameCounts c = frame_counts(*camera.store);
    return {c.received, c.dropped, c.damaged, c.frame_number, c.latest_counter, monotonic_seconds()};
}

TEST(CameraUnderWine, EmulatorDllFeedsEveryFrameToTheIntake) {
    CameraState camera;
    ASSERT_TRUE(start_camera(camera, CameraSettings{}));
    EXPECT_EQ(camera.width, 800u);
    EXPECT_EQ(camera.height, 600u);

    const double give_up = monotonic_seconds() + 30.0;
    while (counts_of(camera).received < 100 && monotonic_seconds() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Counts first = counts_of(camera);
    ASSERT_GE(first.received, 100u) << "no frames from the library";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Counts last = counts_of(camera);
    close_record_window(*camera.store);
    stop_camera(camera);

    const uint32_t received = last.received - first.received;
    EXPECT_GT(received, 0u);
    EXPECT_EQ(last.damaged, 0u);
    // One frame number per frame sent: what did not arrive is counted as
    // dropped, and every undamaged frame became the newest frame in turn.
    EXPECT_EQ(last.frame_number - first.frame_number, received + (last.dropped - first.dropped));
    EXPECT_EQ(last.latest_counter - first.latest_counter, received);

    const double rate = received / (last.at - first.at);
    ::testing::Test::RecordProperty("frames_per_second", std::to_string(rate));
    std::printf("frames per second at the intake: %.1f\n", rate);
}

}  // namespace
