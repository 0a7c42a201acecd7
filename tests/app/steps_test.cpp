// Frame-by-frame stepping with "right", "left" and seek on clips of 1, 2 and
// 5 s: every frame time is visited once, and the published t and k move by
// exactly one per step, whatever the start position.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/control.h"
#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/decode.h"
#include "fake_decode.h"
#include "hand_made_clip.h"

namespace {

using Clip = HandMadeClip;

class StepWalk : public ::testing::TestWithParam<double> {};

TEST_P(StepWalk, RightsThenLeftsVisitEveryFrameOnceFromEveryStart) {
    {
        const double seconds = GetParam();
        testing::internal::CaptureStdout();
        Clip clip(seconds);
        testing::internal::GetCapturedStdout();
        const int last = static_cast<int>(seconds * 1000) - 1;
        ASSERT_EQ(clip.timeline.frames.count, static_cast<uint64_t>(last) + 101);

        // From every start: the position walks whole milliseconds to the end
        // and back to 0 without drifting, and holds at both ends.
        for (int start = 0; start <= last; ++start) {
            clip.execute("seek" + std::to_string(start));
            for (int ms = start + 1; ms <= last + 1; ++ms) {
                clip.execute("right");
                ASSERT_EQ(position_ms(clip.state.position), std::min(ms, last))
                    << seconds << " s from " << start;
            }
            for (int ms = last - 1; ms >= -1; --ms) {
                clip.execute("left");
                ASSERT_EQ(position_ms(clip.state.position), std::max(ms, 0))
                    << seconds << " s from " << start;
            }
        }

        // The frames shown on the way: t and k by exactly one, each frame once.
        Clip::Shown shown = clip.command("seek0");
        ASSERT_EQ(shown.t, 0);
        ASSERT_EQ(shown.k, 1);
        std::vector<int> visits(static_cast<size_t>(last) + 1, 0);
        visits[0] = 1;
        for (int ms = 1; ms <= last; ++ms) {
            shown = clip.command("right");
            ASSERT_EQ(shown.t, ms) << seconds << " s";
            ASSERT_EQ(shown.k, ms + 1) << seconds << " s";
            visits[static_cast<size_t>(ms)] += 1;
        }
        for (int ms = last - 1; ms >= 0; --ms) {
            shown = clip.command("left");
            ASSERT_EQ(shown.t, ms) << seconds << " s";
            ASSERT_EQ(shown.k, ms + 1) << seconds << " s";
        }
        EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), last + 1);

        // Short walks from every start, through seek's own millisecond.
        for (int start = 0; start <= last; ++start) {
            shown = clip.command("seek" + std::to_string(start));
            ASSERT_EQ(shown.t, start);
            ASSERT_EQ(shown.k, start + 1);
            for (const char* token : {"right", "right", "left", "left", "left"}) {
                const Clip::Shown before = shown;
                shown = clip.command(token);
                const int step = token[0] == 'r' ? (before.t < last ? 1 : 0) : (before.t > 0 ? -1 : 0);
                ASSERT_EQ(shown.t, before.t + step) << seconds << " s from " << start << " " << token;
                ASSERT_EQ(shown.k, before.k + step) << seconds << " s from " << start << " " << token;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, StepWalk, ::testing::Values(1.0, 2.0, 5.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return std::to_string(static_cast<int>(info.param)) + "s";
                         });

TEST(Steps, SeekLandsOnItsMillisecond) {
    testing::internal::CaptureStdout();
    Clip clip(2.0);
    testing::internal::GetCapturedStdout();
    const Clip::Shown shown = clip.command("seek1001");
    EXPECT_EQ(shown.t, 1001);
    EXPECT_EQ(shown.k, 1002);
    EXPECT_EQ(clip.timeline.frames.times_ms[static_cast<size_t>(clip.timeline.shown_index)], 1001);
    EXPECT_EQ(clip.command("seek9").t, 9);
    EXPECT_EQ(clip.command("right").t, 10);
    EXPECT_EQ(clip.command("seek11").t, 11);
    EXPECT_EQ(clip.command("left").t, 10);
    EXPECT_EQ(clip.command("seek99999").t, 1999);
}

// Two frame numbers missing after frame 60 (times 10, then 13): the shown
// frame, and so t and k, stay on the frame before the gap while the position
// lies in it, and move on at its end, in both directions.
TEST(Steps, IntoAndOutOfAGapOfLostFrames) {
    testing::internal::CaptureStdout();
    Clip clip(1.0, 60, 2);
    testing::internal::GetCapturedStdout();
    struct Step {
        const char* token;
        int t, k;
    };
    const Step walk[] = {
        {"seek9", 9, 10},  {"right", 10, 11}, {"right", 10, 11}, {"right", 10, 11},
        {"right", 13, 12}, {"right", 14, 13}, {"left", 13, 12},  {"left", 10, 11},
        {"left", 10, 11},  {"left", 10, 11},  {"left", 9, 10},
    };
    for (const Step& s : walk) {
        const Clip::Shown shown = clip.command(s.token);
        EXPECT_EQ(shown.t, s.t) << s.token;
        EXPECT_EQ(shown.k, s.k) << s.token;
    }
    EXPECT_EQ(clip.command("seek999").k, 998);
}

}  // namespace
