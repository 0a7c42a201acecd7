// Playing a loop range forward, backward and back and forth, driven through
// the tokens on a clock of exact steps: over a few loops the published t and
// k, and the frames decoded, are exactly the expected ones, at the turns and
// at both ends, on a clip without loss and on one with lost frames inside the
// range. Then the range's marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/control.h"
#include "app/timeline.h"
#include "camera/record_store_internal.h"
#include "fake_decode.h"
#include "hand_made_clip.h"
#include "loop_model.h"

namespace {

const double speed_factors[5] = {1.0, 0.1, 1.0 / 30.0, 0.01, 0.001};

struct PlayCase {
    const char* name;
    int gap;             // frame numbers lost after clip frame 60 (times 10, then 10 + gap + 1)
    int in, out;         // the range set through the tokens; in -1 for none (the whole clip)
    int start;           // ms sought before play
    bool reverse, bounce;
    int speed;           // token "s1" .. "s5"
    int steps_per_ms;    // loop iterations per clip millisecond
};

void PrintTo(const PlayCase& c, std::ostream* out) { *out << c.name; }

const PlayCase play_cases[] = {
    {"whole_clip_forward_real_time", 0, -1, 999, 990, false, false, 1, 1},
    {"whole_clip_backward_1_30", 0, -1, 999, 5, true, false, 3, 1},
    {"whole_clip_back_and_forth_1_10", 0, -1, 999, 995, false, true, 2, 1},
    {"range_forward_1_100", 0, 100, 119, 110, false, false, 4, 1},
    {"range_backward_real_time", 0, 100, 119, 110, true, false, 1, 1},
    {"range_back_and_forth_1_30", 0, 100, 119, 105, false, true, 3, 1},
    {"range_back_and_forth_backward_1_1000", 0, 100, 119, 105, true, true, 5, 1},
    {"range_back_and_forth_quarter_ms", 0, 100, 119, 117, false, true, 5, 4},
    {"range_backward_quarter_ms", 0, 100, 119, 103, true, false, 2, 4},
    {"range_at_the_clip_start_backward", 0, 0, 9, 4, true, false, 1, 1},
    {"range_at_the_clip_end_back_and_forth", 0, 990, 999, 999, false, true, 1, 1},
    {"two_ms_back_and_forth", 0, 50, 51, 50, false, true, 3, 1},
    {"one_ms_back_and_forth", 0, 50, 50, 50, true, true, 3, 1},
    {"resume_after_the_range_forward", 0, 100, 119, 500, false, false, 3, 1},
    {"resume_before_the_range_backward", 0, 100, 119, 20, true, false, 3, 1},
    {"resume_after_the_range_back_and_forth", 0, 100, 119, 800, true, true, 3, 1},
    {"gap_in_range_forward", 2, 5, 20, 5, false, false, 4, 1},
    {"gap_in_range_backward", 2, 5, 20, 20, true, false, 1, 1},
    {"gap_in_range_back_and_forth_quarter_ms", 3, 5, 20, 8, false, true, 5, 4},
};

class LoopPlay : public ::testing::TestWithParam<PlayCase> {};

TEST_P(LoopPlay, PublishesEveryMsOfTheRangeOnceAPassAndDecodesItsFrames) {
    const PlayCase& c = GetParam();
    testing::internal::CaptureStdout();
    HandMadeClip clip(1.0, c.gap > 0 ? 60 : -1, static_cast<uint64_t>(c.gap));
    const std::vector<int64_t>& times = clip.timeline.frames.times_ms;
    if (c.in >= 0) {
        for (const std::string& token : {"seek" + std::to_string(c.in), std::string("in"),
                                        "seek" + std::to_string(c.out), std::string("out")}) {
            clip.command(token);
        }
    }
    clip.command("s" + std::to_string(c.speed));
    if (c.reverse) clip.command("reverse");
    if (c.bounce) clip.command("bounce");
    const int32_t shown_before = clip.timeline.shown_index;
    reset_fake_decoder();
    std::vector<HandMadeClip::Shown> shown{clip.command("seek" + std::to_string(c.start))};
    clip.execute("toggle");
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(clip.state.playing);

    // A few loops' worth of iterations, each 1 / steps_per_ms of a clip ms.
    const int first = c.in >= 0 ? c.in : 0;
    const int last = c.out;
    const size_t loop_ms = static_cast<size_t>(c.bounce ? 2 * (last - first) + 1 : last - first + 1);
    const size_t iterations = (3 * loop_ms + 25) * static_cast<size_t>(c.steps_per_ms);
    const double elapsed = 0.001 / c.steps_per_ms / speed_factors[c.speed - 1];
    while (shown.size() < iterations) shown.push_back(clip.iterate(elapsed));

    const std::vector<PublishedRun> runs = published_runs(shown);
    const std::vector<int> ms = expected_loop_ms(first, last, c.start, c.reverse ? -1 : 1, c.bounce,
                                                 runs.size());
    ASSERT_EQ(runs.size(), ms.size());
    std::vector<size_t> frames;  // the expected frame of each published ms, once per change
    for (size_t i = 0; i < runs.size(); ++i) {
        // The frame shown: the last whose time is not after t (the one before
        // a gap while t lies in it); k its ordinal from time 0.
        const auto after = std::upper_bound(times.begin(), times.end(), ms[i]);
        const size_t frame = static_cast<size_t>(after - times.begin()) - 1;
        const int k = static_cast<int>(std::count_if(times.begin(), after, [](int64_t t) { return t >= 0; }));
        ASSERT_EQ(runs[i].t, ms[i]) << "run " << i;
        ASSERT_EQ(runs[i].k, k) << "run " << i << ", t " << ms[i];
        // Every ms lasts the same clock time, the ends and the turns included.
        if (i > 0 && i + 1 < runs.size()) {
            ASSERT_EQ(runs[i].length, static_cast<size_t>(c.steps_per_ms)) << "run " << i << ", t " << ms[i];
        }
        if (frames.empty() || frames.back() != frame) frames.push_back(frame);
    }
    // Each change of frame decodes that frame once: the same frames in the
    // opposite order backward, none twice at a turn.
    if (frames.front() == static_cast<size_t>(shown_before)) frames.erase(frames.begin());
    EXPECT_EQ(fake_decoder().decoded_slots, frames);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopPlay, ::testing::ValuesIn(play_cases),
                         [](const ::testing::TestParamInfo<PlayCase>& info) {
                             return std::string(info.param.name);
                         });

// The marks: the other end follows rather than leave the range empty; the
// whole clip again with "whole"; a mark in a gap of lost frames takes the
// frame shown there; a new recording clears the range, the direction and
// back and forth.
TEST(LoopRange, MarksAndTheirEdgeCases) {
    testing::internal::CaptureStdout();
    HandMadeClip clip(1.0, 60, 2);  // times 10, then 13
    struct Step {
        const char* token;
        bool set;
        int in, out;
    };
    const Step steps[] = {
        {"seek300", false, 0, 0},  {"in", true, 300, 999},    {"seek400", true, 300, 999},
        {"out", true, 300, 400},   {"seek500", true, 300, 400}, {"in", true, 500, 500},
        {"seek200", true, 500, 500}, {"out", true, 200, 200}, {"whole", false, 0, 0},
        {"seek600", false, 0, 0},  {"out", true, 0, 600},     {"seek12", true, 0, 600},
        {"in", true, 10, 600},     {"seek11", true, 10, 600}, {"out", true, 10, 10},
    };
    for (const Step& s : steps) {
        clip.command(s.token);
        SCOPED_TRACE(s.token);
        ASSERT_EQ(clip.state.range.set, s.set);
        if (s.set) {
            EXPECT_EQ(clip.state.range.in_ms, s.in);
            EXPECT_EQ(clip.state.range.out_ms, s.out);
        }
    }
    // Seeks and steps still go anywhere; a new recording plays plainly: no
    // range, forward, not back and forth.
    EXPECT_EQ(clip.command("seek700").t, 700);
    EXPECT_EQ(clip.command("right").t, 701);
    clip.command("reverse");
    clip.command("bounce");
    RecordStoreFields reopened = read_record_store(*clip.camera.store);
    reopened.record_window.active = true;
    write_record_store(*clip.camera.store, reopened);
    clip.state.mode = Mode::recording;
    finish_recording(clip.state, clip.timeline, clip.camera, clip.settings);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(clip.state.range.set);
    EXPECT_EQ(clip.state.direction, 1);
    EXPECT_FALSE(clip.state.bounce);
}

TEST(LoopRange, TokensOutsidePlaybackChangeNothing) {
    for (Mode mode : {Mode::live, Mode::recording}) {
        testing::internal::CaptureStdout();
        HandMadeClip clip(1.0);
        testing::internal::GetCapturedStdout();
        clip.state.mode = mode;
        for (const char* token : {"in", "out", "reverse", "bounce"}) clip.execute(token);
        EXPECT_FALSE(clip.state.range.set);
        EXPECT_EQ(clip.state.direction, 1);
        EXPECT_FALSE(clip.state.bounce);
    }
}

}  // namespace
