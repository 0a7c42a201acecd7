// The clip's time line: frame times from the recorded frame numbers, the
// frame shown for a clock position, the k / n counts and the clock's wrap.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/record_store_internal.h"
#include "camera/decode.h"
#include "camera/recording.h"
#include "platform/clock.h"
#include "fake_decode.h"

namespace {

// count frame numbers from first, with `missing` numbers skipped after slot
// `gap_after` (no gap when gap_after is negative).
std::vector<uint64_t> numbers(size_t count, uint64_t first, int gap_after = -1,
                              uint64_t missing = 0) {
    // The gap is in the numbers, not in the slots: numbers(4, 10, 1, 2) gives 10, 11, 14, 15,
    // still four entries. The default gap_after of -1 matches no slot.
    std::vector<uint64_t> out(count);
    uint64_t n = first;
    for (size_t i = 0; i < count; ++i) {
        out[i] = n;
        n += 1;
        if (static_cast<int>(i) == gap_after) n += missing;
    }
    return out;
}

// The same list with the number of slot `slot` given once more right after it.
std::vector<uint64_t> repeated(std::vector<uint64_t> list, size_t slot) {
    // insert places the copy before the given position, hence the + 1. repeated(numbers(52, 100),
    // 50) holds 150 in slots 50 and 51 and 151 in slot 52.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(slot) + 1, list[slot]);
    return list;
}

struct Probe {
    double position;
    int slot;  // shown (and decoded) record slot
    int k;
};

// The frame numbers cover the whole window with its lead-in and tail, and so do first_time and
// last_time, in seconds from time 0. n counts just the frames inside the clip: 1,100 recorded
// frames around a 1 s clip give n = 1000.
struct TimelineCase {
    const char* name;
    double record_seconds;
    std::vector<uint64_t> frame_numbers;
    int n;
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

// Drives the time line without starting a camera: recorded() writes the store directly, and a fake
// decoder notes the slots it was asked for. gtest builds a new fixture for each test, but the
// fake's notes outlive it and are cleared in SetUp.
class Timeline : public ::testing::Test {
protected:
    void SetUp() override { reset_fake_decoder(); }

    // The record store as on_frame leaves it once a recording's window took
    // these frames, 1 ms apart from ring slot `first` on, the request
    // arriving with slot 50 (the lead-in is 50 frames).
    void recorded(const std::vector<uint64_t>& frame_numbers, uint64_t first = 0) {
        // The spare slots keep the run shorter than the ring, so a run that starts near the end
        // wraps without overwriting its own beginning.
        const size_t slots = frame_numbers.size() + 100;
        RecordStoreFields f;
        f.record_slots.assign(slots, std::vector<uint8_t>(1, 0));
        f.record_frame_numbers.assign(slots, 0);
        f.record_arrival_times.assign(slots, 0.0);
        f.record_sizes.assign(slots, 1);
        for (size_t i = 0; i < frame_numbers.size(); ++i) {
            f.record_frame_numbers[(first + i) % slots] = frame_numbers[i];
            f.record_arrival_times[(first + i) % slots] = 20.0 + 0.001 * static_cast<double>(i);
        }
        f.ring_next = (first + frame_numbers.size()) % slots;
        f.ring_filled = frame_numbers.size();
        f.record_window.active = true;
        // Halfway between the arrivals of slot 49 (20.049) and slot 50 (20.050), so rounding in
        // the sums cannot move the request to another frame.
        f.record_window.request_time = 20.0 + 0.0495;
        f.record_window.trigger_ms = 0;
        f.record_window.window_first = first;
        f.record_window.window_count = frame_numbers.size();
        write_record_store(*camera.store, f);
    }

    CameraState camera;
    DecodeBuffers buffers;
    ControlState state;
    ClipTimeline clip;
    Settings settings;
};

class TimelineTable : public Timeline, public ::testing::WithParamInterface<TimelineCase> {};

TEST_P(TimelineTable, Clip) {
    const TimelineCase& c = GetParam();
    settings.record_seconds = c.record_seconds;
    // These values differ from what finish_recording must leave: position 0.4 goes back to 0 and
    // playback starts, while the chosen speed is kept.
    state.mode = Mode::recording;
    state.position = 0.4;
    state.playing = false;
    state.speed_index = 4;
    recorded(c.frame_numbers);

    finish_recording(state, clip, camera, settings);

    EXPECT_FALSE(record_window(*camera.store).active);
    EXPECT_TRUE(read_record_store(*camera.store).ring_frozen);
    EXPECT_EQ(state.mode, Mode::playback);
    EXPECT_EQ(state.position, 0.0);
    EXPECT_TRUE(state.playing);
    EXPECT_EQ(state.speed_index, 4);
    EXPECT_EQ(clip.shown_index, -1);
    ASSERT_EQ(clip.frames.count, c.frame_numbers.size());
    ASSERT_EQ(clip.frames.times_ms.size(), c.frame_numbers.size());
    EXPECT_EQ(clip.frames.times_ms.front(), std::llround(c.first_time * 1000.0));
    EXPECT_EQ(clip.frames.times_ms.back(), std::llround(c.last_time * 1000.0));

    for (const Probe& p : c.probes) {
        state.position = p.position;
        // The fake's notes are cleared for each probe, but the clip's shown frame carries over. In
        // the lossless case 0.0 decodes slot 50, 0.0005 decodes nothing and 0.001 decodes slot 51.
        reset_fake_decoder();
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
                             // gtest takes only letters, digits and underscores in these names,
                             // and no name twice.
                             return std::string(info.param.name);
                         });

// A window that caught no frame still ends in playback; the selection then reports 0 / 0 and must
// not reach the decoder.
TEST_F(Timeline, EmptyClipSelectsNothing) {
    recorded({});
    finish_recording(state, clip, camera, settings);
    EXPECT_EQ(state.mode, Mode::playback);
    EXPECT_EQ(clip.frames.count, 0u);
    FrameSelection shown = select_frame(state, clip, camera, buffers, settings);
    EXPECT_EQ(shown.k, 0);
    EXPECT_EQ(shown.n, 0);
    EXPECT_TRUE(fake_decoder().decoded_slots.empty());
}

// Both clips start at slot 50 with different frames. If finish_recording did not reset the shown
// index to -1, the selection would take slot 50 as already decoded and keep the old clip's
// picture. The fake is not cleared in between, so its list grows from {50} to {50, 50}.
TEST_F(Timeline, SecondRecordingDecodesTheSameSlotAgain) {
    recorded(numbers(1100, 1));
    finish_recording(state, clip, camera, settings);
    select_frame(state, clip, camera, buffers, settings);
    select_frame(state, clip, camera, buffers, settings);
    EXPECT_EQ(fake_decoder().decoded_slots, std::vector<size_t>{50});

    state.mode = Mode::live;
    resume_ring(*camera.store);
    start_recording(state, camera, settings);
    EXPECT_EQ(state.mode, Mode::recording);
    // Replaces the window that start_recording opened at the real clock, since the made-up
    // arrivals lie around 20 s.
    recorded(numbers(1100, 5001));
    finish_recording(state, clip, camera, settings);
    EXPECT_EQ(clip.shown_index, -1);
    select_frame(state, clip, camera, buffers, settings);
    EXPECT_EQ(fake_decoder().decoded_slots, (std::vector<size_t>{50, 50}));
}

TEST_F(Timeline, StartOpensTheWindowAroundNow) {
    settings.record_seconds = 0.7;
    settings.pre_seconds = 0.2;
    const double before = monotonic_seconds();
    start_recording(state, camera, settings);
    const double after = monotonic_seconds();

    const RecordWindow w = record_window(*camera.store);
    EXPECT_TRUE(w.active);
    EXPECT_EQ(state.mode, Mode::recording);
    // The window opens 0.2 s of pre-trigger and 0.05 s of lead-in before the request, so adding
    // 0.25 gives back the request, which must lie between the two clock readings. Its length is
    // the 0.7 s clip with 0.05 s on either side, 0.8 in all.
    EXPECT_GE(w.start_time + 0.25, before - 1e-9);
    EXPECT_LE(w.start_time + 0.25, after + 1e-9);
    EXPECT_NEAR(w.end_time - w.start_time, 0.8, 1e-9);
    EXPECT_EQ(w.trigger_ms, 200);
    // The end of the window is not enough: a recording is due 20 ms later.
    EXPECT_FALSE(recording_due(camera, w.end_time + 0.0199));
    EXPECT_TRUE(recording_due(camera, w.end_time + 0.02));
}

// The clip's frames are a run of ring slots that may wrap: playback decodes
// the slot that holds the selected frame.
TEST_F(Timeline, SelectionDecodesTheFramesRingSlot) {
    recorded(numbers(1100, 1), 1150);  // store of 1,200: frame 50 is slot 0
    finish_recording(state, clip, camera, settings);
    EXPECT_EQ(clip.frames.frozen.first_slot, 1150u);
    // In the table the run begins at ring slot 0, so frame and slot agree; here they do not.
    // Position 0.049 is frame 99 of the run, in slot (1150 + 99) % 1200 = 49, and 0.999 is frame
    // 1049, in slot 999.
    for (const Probe& p : {Probe{0.0, 0, 1}, Probe{0.049, 49, 50}, Probe{0.999, 999, 1000}}) {
        state.position = p.position;
        reset_fake_decoder();
        FrameSelection shown = select_frame(state, clip, camera, buffers, settings);
        EXPECT_EQ(fake_decoder().decoded_slots, std::vector<size_t>{size_t(p.slot)});
        EXPECT_EQ(shown.k, p.k);
        EXPECT_EQ(shown.time_ms, static_cast<int>(std::lround(p.position * 1000.0)));
    }
}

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
        // The step is the difference of the two clock readings times the speed: 3 s at 1/30 moves
        // the position by 0.1. Differences such as 10.3 - 10.0 are not exact in binary, hence the
        // small tolerance below.
        advance_clock(state, 10.0 + c.elapsed, 10.0, settings);
        EXPECT_NEAR(state.position, c.expected, 1e-12)
            << "speed " << c.speed_index << " from " << c.position << " by " << c.elapsed;
    }
}

}  // namespace
