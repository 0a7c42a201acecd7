// The clip's time line: frame times from the recorded frame numbers, the
// frame shown for a clock position, the k / n counts and the clock's wrap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/decode.h"
#include "camera/record_window.h"
#include "platform/clock.h"
#include "tests/camera/fake_decode.h"

namespace {

// count frame numbers from first, with `missing` numbers skipped after slot
// `gap_after` (no gap when gap_after is negative).
std::vector<uint64_t> numbers(size_t count, uint64_t first, int gap_after = -1,
                              uint64_t missing = 0) {
    std::vector<uint64_t> out(count);
    uint64_t n = first;
    for (size_t i = 0; i < count; ++i) {
        out[i] = n;
        n += 1;
        // With first 7001, gap_after 60 and missing 2, slot 60 holds 7061 and slot 61 holds 7064;
        // 7062 and 7063 are the lost frames.
        if (static_cast<int>(i) == gap_after) n += missing;
    }
    return out;
}

// The same list with the number of slot `slot` given once more right after it.
std::vector<uint64_t> repeated(std::vector<uint64_t> list, size_t slot) {
    // `slot` must be a valid index. repeated(numbers(52, 100), 50) has 53 entries: slots 50 and 51
    // both hold 150, and slot 52 holds 151.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(slot) + 1, list[slot]);
    return list;
}

// One clock position in seconds and what it must select. k counts from 1 at the origin slot, so in
// the lossless row slot 50 is k = 1 and slot 1049 is k = 1000.
struct Probe {
    double position;
    int slot;  // shown (and decoded) record slot
    int k;
};

struct TimelineCase {
    const char* name;
    double record_seconds;
    std::vector<uint64_t> frame_numbers;
    // Frames with a time from 0 up to, but not including, the clip length. Two lost frames in a 1
    // s clip leave 998, while the lead-in before the origin and the tail are not counted.
    int n;
    // Seconds from the origin, which is slot 50, or the last slot of a shorter recording. They
    // follow the frame numbers, not the slots: with two numbers missing, slot 1099 holds 8102 and
    // the origin 7051, so the last time is 1.051.
    double first_time, last_time;
    std::vector<Probe> probes;
};

void PrintTo(const TimelineCase& c, std::ostream* out) { *out << c.name; }

const std::vector<TimelineCase>& timeline_cases() {
    static const std::vector<TimelineCase> cases = {
        {"lossless_1s", 1.0, numbers(1100, 7001), 1000, -0.050, 1.049,
         {{0.0, 50, 1}, {0.0005, 50, 1}, {0.001, 51, 2}, {0.999, 1049, 1000},
          {0.999999, 1049, 1000}}},
        {"two_missing_after_slot_60", 1.0, numbers(1100, 7001, 60, 2), 998, -0.050, 1.051,
         {{0.010, 60, 11}, {0.011, 60, 11}, {0.012, 60, 11}, {0.013, 61, 12},
          {0.999, 1047, 998}}},
        {"51_frames_origin_is_last", 1.0, numbers(51, 300), 1, -0.050, 0.0,
         {{0.0, 50, 1}, {0.5, 50, 1}}},
        {"30_frames_origin_is_last", 1.0, numbers(30, 300), 1, -0.029, 0.0,
         {{0.0, 29, 1}, {0.999, 29, 1}}},
        {"one_frame", 1.0, numbers(1, 300), 1, 0.0, 0.0, {{0.3, 0, 1}}},
        {"clip_of_0_1s", 0.1, numbers(200, 40), 100, -0.050, 0.149,
         {{0.0, 50, 1}, {0.099, 149, 100}, {0.0999, 149, 100}}},
        {"repeated_number_at_origin_last_wins", 1.0, repeated(numbers(52, 100), 50), 3, -0.050,
         0.001, {{0.0, 51, 2}, {0.001, 52, 3}}},
    };
    return cases;
}

class Timeline : public ::testing::Test {
protected:
    // The fake decoder's record outlives a single test, so each one starts by clearing it.
    void SetUp() override { reset_fake_decoder(); }
    // record_window is shared by the whole process, and a test that only starts a recording would
    // leave it open for the next.
    void TearDown() override { record_window.active.store(false); }

    // The record store as on_frame leaves it after a recording of `recorded`.
    void recorded(const std::vector<uint64_t>& frame_numbers) {
        // The 100 zero entries at the end stand for slots that were never filled. Code that went
        // by the vector's size instead of recorded_count would give a wrong clip length and last
        // time.
        camera.record_frame_numbers.assign(frame_numbers.size() + 100, 0);
        std::copy(frame_numbers.begin(), frame_numbers.end(), camera.record_frame_numbers.begin());
        camera.recorded_count = frame_numbers.size();
    }

    CameraState camera;
    DecodeBuffers buffers;
    ControlState state;
    ClipTimeline clip;
    Settings settings;
};

// Adds the parameter to the same fixture, so the table and the TEST_F cases share recorded() and
// the members.
class TimelineTable : public Timeline, public ::testing::WithParamInterface<TimelineCase> {};

TEST_P(TimelineTable, Clip) {
    const TimelineCase& c = GetParam();
    settings.record_seconds = c.record_seconds;
    // Position, playing and the open window start opposite to what finish_recording must leave, so
    // each change shows. Speed index 4 is set to prove that it is kept.
    state.mode = Mode::recording;
    state.position = 0.4;
    state.playing = false;
    state.speed_index = 4;
    record_window.active.store(true);
    recorded(c.frame_numbers);

    finish_recording(state, clip, camera);

    EXPECT_FALSE(record_window.active.load());
    EXPECT_EQ(state.mode, Mode::playback);
    EXPECT_EQ(state.position, 0.0);
    EXPECT_TRUE(state.playing);
    EXPECT_EQ(state.speed_index, 4);
    // -1 means no slot has been shown yet, which makes the first selection decode.
    EXPECT_EQ(clip.shown_index, -1);
    // The sizes are asserted because front() and back() on an empty vector are undefined.
    ASSERT_EQ(clip.frame_count, c.frame_numbers.size());
    ASSERT_EQ(clip.times.size(), c.frame_numbers.size());
    EXPECT_DOUBLE_EQ(clip.times.front(), c.first_time);
    EXPECT_DOUBLE_EQ(clip.times.back(), c.last_time);

    for (const Probe& p : c.probes) {
        state.position = p.position;
        reset_fake_decoder();
        // Read before select_frame overwrites it. The probes of a row build on each other: in the
        // lossless row position 0.0 decodes slot 50, 0.0005 decodes nothing, and 0.001 decodes
        // slot 51.
        const int before = clip.shown_index;
        FrameSelection shown = select_frame(state, clip, camera, buffers, settings);
        EXPECT_EQ(clip.shown_index, p.slot) << "position " << p.position;
        EXPECT_EQ(shown.k, p.k) << "position " << p.position;
        EXPECT_EQ(shown.n, c.n) << "position " << p.position;
        // A new slot is decoded and conditioned once; the same slot again is not.
        const std::vector<size_t> expected =
            before == p.slot ? std::vector<size_t>{} : std::vector<size_t>{size_t(p.slot)};
        EXPECT_EQ(fake_decoder().decoded_slots, expected) << "position " << p.position;
        EXPECT_EQ(fake_decoder().conditioned, static_cast<int>(expected.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Timeline, TimelineTable, ::testing::ValuesIn(timeline_cases()),
                         [](const ::testing::TestParamInfo<TimelineCase>& info) {
                             return std::string(info.param.name);
                         });

// Even with nothing recorded the mode goes to playback, so selection has to cope with zero frames:
// it reports 0 / 0 and leaves the decoder alone.
TEST_F(Timeline, EmptyClipSelectsNothing) {
    recorded({});
    finish_recording(state, clip, camera);
    EXPECT_EQ(state.mode, Mode::playback);
    EXPECT_EQ(clip.frame_count, 0u);
    FrameSelection shown = select_frame(state, clip, camera, buffers, settings);
    EXPECT_EQ(shown.k, 0);
    EXPECT_EQ(shown.n, 0);
    EXPECT_TRUE(fake_decoder().decoded_slots.empty());
}

TEST_F(Timeline, SecondRecordingDecodesTheSameSlotAgain) {
    recorded(numbers(1100, 1));
    finish_recording(state, clip, camera);
    select_frame(state, clip, camera, buffers, settings);
    select_frame(state, clip, camera, buffers, settings);
    // Two selections at the same position, one decode.
    EXPECT_EQ(fake_decoder().decoded_slots, std::vector<size_t>{50});

    state.mode = Mode::live;
    start_recording(state, camera, settings);
    EXPECT_EQ(camera.recorded_count, 0u);
    // Has to follow start_recording, which sets recorded_count back to 0.
    recorded(numbers(1100, 5001));
    finish_recording(state, clip, camera);
    EXPECT_EQ(clip.shown_index, -1);
    select_frame(state, clip, camera, buffers, settings);
    // Slot 50 now belongs to another recording. Were shown_index not reset, the equal index would
    // pass for the picture already shown and the old one would stay. The extra parentheses keep
    // the macro from splitting its argument at the comma.
    EXPECT_EQ(fake_decoder().decoded_slots, (std::vector<size_t>{50, 50}));
}

TEST_F(Timeline, StartOpensTheWindowAroundNow) {
    settings.record_seconds = 0.7;
    // A leftover count, so that the reset to 0 can be seen.
    camera.recorded_count = 9;
    const double before = monotonic_seconds();
    start_recording(state, camera, settings);
    const double after = monotonic_seconds();

    EXPECT_TRUE(record_window.active.load());
    EXPECT_EQ(state.mode, Mode::recording);
    EXPECT_EQ(camera.recorded_count, 0u);
    // The exact moment of the start is unknown, only that it lies between the two clock readings.
    // The window opens 0.05 s before it, and 1e-9 absorbs rounding.
    EXPECT_GE(record_window.start_time + 0.05, before - 1e-9);
    EXPECT_LE(record_window.start_time + 0.05, after + 1e-9);
    // 0.05 s before, the 0.7 s clip and 0.05 s after make 0.8 s.
    EXPECT_NEAR(record_window.end_time - record_window.start_time, 0.8, 1e-9);
}

// expected is position plus elapsed times the factor of the chosen speed, or 0 once that reaches
// record_seconds: 3 s at 1/30 advance the clip by 0.1 s.
struct ClockCase {
    int speed_index;
    double position, elapsed, record_seconds, expected;
};

TEST(PlaybackClock, AdvanceAndWrap) {
    const ClockCase cases[] = {
        {0, 0.25, 0.5, 1.0, 0.75},       // real time
        {0, 0.5, 0.5, 1.0, 0.0},         // reaching the clip length starts over
        {0, 0.9, 0.3, 1.0, 0.0},         // the overshoot is dropped
        {1, 0.0, 0.5, 1.0, 0.05},        // 1/10
        {2, 0.0, 3.0, 1.0, 0.1},         // 1/30
        {4, 0.0, 1.0, 1.0, 0.001},       // 1/1000: one frame per second
        {3, 0.095, 0.5, 0.1, 0.0},       // a 0.1 s clip wraps at 0.1
    };
    for (const ClockCase& c : cases) {
        ControlState state;
        Settings settings;
        settings.record_seconds = c.record_seconds;
        state.speed_index = c.speed_index;
        state.position = c.position;
        // The clock takes two absolute times, now and the previous reading. Their difference can
        // be off in the last digits, as with 10.3 - 10.0, hence the tolerance below; 0.5 is exact,
        // so the rows that just reach the clip length are not blurred by it.
        advance_clock(state, 10.0 + c.elapsed, 10.0, settings);
        EXPECT_NEAR(state.position, c.expected, 1e-12)
            << "speed " << c.speed_index << " from " << c.position << " by " << c.elapsed;
    }
}

}  // namespace
