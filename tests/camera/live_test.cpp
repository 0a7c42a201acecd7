// The whole acquisition path against the emulator with the callback on
// several library threads: live pictures, a 0.1 s recording, and playback
// that shows, for every clock position, the frame captured that many
// milliseconds after the origin frame (read back from the frame's stamp).
// Meant for ThreadSanitizer as much as for the checks below.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>

#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/record_store.h"
#include "camera/decode.h"
#include "camera/recording.h"
#include "emulator/stamp.h"
#include "emulator_clip.h"

namespace {

int64_t stamp_of(const cv::Mat& picture) {
    if (picture.empty()) return -1;
    return read_frame_stamp(picture.data, picture.cols, picture.rows,
                            static_cast<int>(picture.step));
}

TEST(Live, RecordAndPlayBackWithSeveralCallbackThreads) {
    // Read by the library at VXC_Initialize; this process opens it once.
    setenv("VXCEMU_THREADS", "4", 1);
    EmulatorClip recorded;
    ASSERT_TRUE(record_emulator_clip(recorded, 0.1));
    auto& [camera, settings, state, buffers, clip] = recorded;
    ASSERT_EQ(state.mode, Mode::playback);
    ASSERT_GT(clip.frames.count, 0u);
    EXPECT_LE(clip.frames.count, record_slot_count(settings.record_seconds));
    EXPECT_GE(stamp_of(buffers.processed_picture), 0) << "live picture stamp";

    // Step through the clip proper 1 ms at a time, as "right" does.
    state.playing = false;
    int64_t origin_stamp = -1;
    int compared = 0;
    for (int ms = 0; ms < 100; ++ms) {
        state.position = ms / 1000.0;
        select_frame(state, clip, camera, buffers, settings);
        const int64_t stamp = stamp_of(buffers.processed_picture);
        ASSERT_GE(stamp, 0) << "at " << ms << " ms";
        const int64_t time = clip.frames.times_ms[static_cast<size_t>(clip.shown_index)];
        if (ms == 0) origin_stamp = stamp - time;
        EXPECT_EQ(stamp - origin_stamp, time) << "at " << ms << " ms";
        EXPECT_LE(time, ms);
        ++compared;
    }
    EXPECT_EQ(compared, 100);

    close_record_window(*camera.store);
    stop_camera(camera);
    // In-order delivery: every frame number is a received or a lost frame.
    const FrameCounts counts = frame_counts(*camera.store);
    EXPECT_GT(counts.received, 0u);
    EXPECT_EQ(counts.frame_number, uint64_t(counts.received) + counts.dropped);
    EXPECT_EQ(counts.damaged, 0u);
}

}  // namespace
