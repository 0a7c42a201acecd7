// Loop ranges played through the tokens on a clip that the emulated camera
// recorded: over a few loops forward, backward and back and forth the
// published t and k are exactly the expected ones, and every picture shown
// is the camera's frame for its t, read back from the frame's stamp. The
// expectations follow the clip's own times, so the same test runs on a clip
// that lost frames (VXCEMU_LOSE).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/control.h"
#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/decode.h"
#include "camera/record_store.h"
#include "camera/recording.h"
#include "emulator/stamp.h"
#include "emulator_clip.h"
#include "loop_model.h"

namespace {

int64_t stamp_of(const cv::Mat& picture) {
    if (picture.empty()) return -1;
    return read_frame_stamp(picture.data, picture.cols, picture.rows, static_cast<int>(picture.step));
}

struct Shown {
    int t, k;
    int64_t stamp;
};

struct LoopCase {
    int in, out;  // in -1: the whole clip
    int start;
    bool reverse, bounce;
    int speed;
    size_t iterations;
};

// A range whose marks fall on one frame: a busy machine lost every frame
// after its in up to its out, and it cannot loop.
bool range_holds_a_loop(const std::vector<int64_t>& times, const LoopCase& c) {
    return c.in < 0 || std::any_of(times.begin(), times.end(), [&](int64_t t) { return t > c.in && t <= c.out; });
}

TEST(EmulatorLoop, RangesPlayTheCamerasFramesInOrder) {
    const double factors[5] = {1.0, 0.1, 1.0 / 30.0, 0.01, 0.001};
    const LoopCase cases[] = {
        {200, 239, 230, false, false, 4, 130},
        {200, 239, 205, true, false, 1, 130},
        {0, 29, 10, false, true, 3, 200},
        {970, 999, 975, true, true, 5, 200},
        {-1, 999, 985, false, false, 1, 60},  // over the clip's end to its start
        {-1, 999, 15, true, false, 2, 60},    // and back
    };
    EmulatorClip recorded;
    ASSERT_TRUE(record_emulator_clip(recorded, 1.0));
    auto& [camera, settings, state, buffers, clip] = recorded;
    // A busy machine may have lost frames: what is expected follows the
    // clip's own times. One that lost a whole range is recorded again, a few
    // times at most.
    for (int attempt = 1; !std::all_of(std::begin(cases), std::end(cases), [&](const LoopCase& c) {
             return range_holds_a_loop(clip.frames.times_ms, c);
         });
         ++attempt) {
        if (attempt == 5) GTEST_SKIP() << "the machine lost a whole range in every clip";
        ASSERT_TRUE(record_emulator_clip_again(recorded));
    }
    ASSERT_EQ(state.mode, Mode::playback);
    ASSERT_GT(clip.n, 0) << "frames of the clip proper";
    const std::vector<int64_t>& times = clip.frames.times_ms;

    auto command = [&](const std::string& token) {
        execute_command(state, token, camera, clip, settings);
    };
    auto publish = [&]() {
        const FrameSelection s = select_frame(state, clip, camera, buffers, settings);
        return Shown{published_t(state, true, s), s.k, stamp_of(buffers.processed_picture)};
    };
    command("seek0");
    const Shown at_zero = publish();
    const int64_t origin_stamp = at_zero.stamp - times[static_cast<size_t>(clip.shown_index)];
    ASSERT_GE(at_zero.stamp, 0);

    for (const LoopCase& c : cases) {
        SCOPED_TRACE("range " + std::to_string(c.in) + ".." + std::to_string(c.out) + " from " +
                     std::to_string(c.start) + (c.reverse ? " backward" : "") + (c.bounce ? " bounce" : ""));
        command("whole");
        // Each mark takes the time of the frame shown there: the one before,
        // where a frame was lost (its own ms when that is a lead-in frame).
        auto shown_at = [&](int ms) {
            const auto after = std::upper_bound(times.begin(), times.end(), ms);
            const int64_t time = *(after == times.begin() ? after : after - 1);
            return time < 0 ? ms : static_cast<int>(time);
        };
        if (c.in >= 0) {
            for (const std::string& token : {"seek" + std::to_string(c.in), std::string("in"),
                                             "seek" + std::to_string(c.out), std::string("out")}) {
                command(token);
            }
            ASSERT_EQ(state.range.in_ms, shown_at(c.in));
            ASSERT_EQ(state.range.out_ms, shown_at(c.out));
        }
        if ((state.direction < 0) != c.reverse) command("reverse");
        if (state.bounce != c.bounce) command("bounce");
        command("s" + std::to_string(c.speed));
        // Paused, t is the shown frame's own time, which a lost frame moves:
        // the sequence compared begins with the first iteration played.
        command("seek" + std::to_string(c.start));
        publish();
        std::vector<Shown> shown;
        command("toggle");
        const double elapsed = 0.001 / factors[c.speed - 1];
        while (shown.size() < c.iterations) {
            advance_clock(state, 100.0 + elapsed, 100.0, settings);
            shown.push_back(publish());
        }
        state.playing = false;

        const std::vector<PublishedRun> runs = published_runs(shown);
        const int first = c.in >= 0 ? state.range.in_ms : 0;
        const int last = c.in >= 0 ? state.range.out_ms : c.out;
        std::vector<int> ms = expected_loop_ms(first, last, c.start, c.reverse ? -1 : 1, c.bounce,
                                               runs.size() + 1);
        ms.erase(ms.begin());
        ASSERT_EQ(runs.size(), c.iterations);
        size_t at = 0;
        for (size_t i = 0; i < runs.size(); at += runs[i].length, ++i) {
            // The frame shown: the last whose time is not after t, or the
            // first when none is; k its ordinal from time 0.
            const auto after = std::upper_bound(times.begin(), times.end(), ms[i]);
            const auto frame = after == times.begin() ? after : after - 1;
            const int k = static_cast<int>(std::count_if(times.begin(), frame + 1, [](int64_t t) { return t >= 0; }));
            ASSERT_EQ(runs[i].t, ms[i]) << "run " << i;
            ASSERT_EQ(runs[i].k, k) << "run " << i << ", t " << ms[i];
            ASSERT_EQ(shown[at].stamp - origin_stamp, *frame) << "run " << i << ", t " << ms[i];
        }
    }
}

}  // namespace
