// The record ring and the clip a recording leaves, fed with frames at exact
// arrival times: every case runs the ring while live, opens a window at the
// request, goes on past the window's end and reads the clip back, checking
// each frame's bytes (they carry the frame's capture index) against its time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "camera/record_store.h"
#include "camera/record_store_internal.h"
#include "camera/recording.h"

namespace {

struct RingCase {
    const char* name;
    double record_seconds, pre_seconds;
    uint64_t frames_before;  // frames delivered before the request
    double interval = 0.001; // seconds between frames
    uint32_t damage_every = 0;
    bool stalled = false;    // no frame at all
    // Expected clip.
    uint64_t count, origin, first_slot;
    int64_t first_time, last_time;
    int n;  // frames of the clip proper
};

void PrintTo(const RingCase& c, std::ostream* out) { *out << c.name; }

// The store as the camera sizes it: 1,200 slots for 1 s, 300 for 0.1 s.
const std::vector<RingCase>& ring_cases() {
    static const std::vector<RingCase> cases = {
        // The lead-in of 50 frames was in the ring before the request.
        {"p0_lead_in_present", 1.0, 0.0, 400, 0.001, 0, false, 1100, 50, 350, -50, 1049, 1000},
        {"ring_wrapped_before", 1.0, 0.0, 5000, 0.001, 0, false, 1100, 50, 150, -50, 1049, 1000},
        // Request at slot 1150 of 1200: the clip runs over slots 1100..1199, 0..999.
        {"window_spans_the_wrap", 1.0, 0.0, 2350, 0.001, 0, false, 1100, 50, 1100, -50, 1049, 1000},
        {"p_half", 1.0, 0.5, 3000, 0.001, 0, false, 1100, 50, 50, -50, 1049, 1000},
        {"p_equals_record_seconds", 1.0, 1.0, 3000, 0.001, 0, false, 1100, 50, 750, -50, 1049, 1000},
        {"clip_0_1s_p_0_05", 0.1, 0.05, 1000, 0.001, 0, false, 200, 50, 0, -50, 149, 100},
        // Every 10th frame damaged: missing from the clip (and the ring),
        // gaps in the times.
        {"damaged_inside_the_window", 1.0, 0.0, 400, 0.001, 10, false, 990, 45, 315, -50, 1048, 900},
        {"stalled_camera", 1.0, 0.0, 0, 0.001, 0, true, 0, 0, 0, 0, 0, 0},
        // 2,000 frames a second: the window fills the store; the clip keeps
        // its start and ends early.
        {"more_frames_than_slots", 1.0, 0.0, 400, 0.0005, 0, false, 1200, 100, 300, -100, 1099,
         1000},
        // The ring reaches back only 0.2 s of the 0.5 s before the request:
        // the request keeps its place at 500 ms, and the clip starts at 300.
        {"request_right_after_start", 1.0, 0.5, 200, 0.001, 0, false, 750, 0, 0, 300, 1049, 700},
    };
    return cases;
}

class Ring : public ::testing::Test {
protected:
    void open_store(double record_seconds) {
        const uint64_t slots = static_cast<uint64_t>((record_seconds + 0.1) * 1000.0) + 100;
        camera.transfer_size = 8;
        ASSERT_TRUE(size_record_store(*camera.store, slots, 8));
    }

    // Capture index c arrives at start + c * interval with sequence number c.
    void deliver(uint64_t c, double t, bool damaged = false) {
        uint8_t bytes[8];
        std::memcpy(bytes, &c, 8);
        VXC_XferRecord record{};
        record.data = bytes;
        record.size = 8;
        record.sequence = static_cast<uint16_t>(c & 0xFFFF);
        record.damaged = damaged ? 1 : 0;
        on_frame_at(&record, &camera, t);
    }

    uint64_t capture_index(const RecordedClip& clip, uint64_t i) {
        const ClipFrame frame = frozen_frame(clip.frozen, i);
        EXPECT_EQ(frame.size, 8u);
        uint64_t c = 0;
        std::memcpy(&c, frame.data, 8);
        return c;
    }

    CameraState camera;
};

class RingTable : public Ring, public ::testing::WithParamInterface<RingCase> {};

TEST_P(RingTable, Clip) {
    const RingCase& c = GetParam();
    open_store(c.record_seconds);
    // Half-way between two frames, so that no frame lies on a boundary.
    const double start = 100.0;
    const double request = start + (static_cast<double>(c.frames_before) - 0.5) * c.interval;
    const double finish = request + (c.record_seconds - c.pre_seconds) + 0.05 + 0.02;

    uint64_t k = 0;
    double t = start;
    auto frame_at = [&](uint64_t index) { return start + static_cast<double>(index) * c.interval; };
    for (; !c.stalled && frame_at(k) < request; ++k)
        deliver(k, frame_at(k), c.damage_every && (k + 1) % c.damage_every == 0);
    place_record_window(camera, request, c.record_seconds, c.pre_seconds);
    EXPECT_FALSE(recording_due(camera, finish - 0.001));
    for (; !c.stalled && (t = frame_at(k)) < finish; ++k)
        deliver(k, t, c.damage_every && (k + 1) % c.damage_every == 0);
    EXPECT_TRUE(recording_due(camera, finish));

    RecordedClip clip;
    take_recorded_clip(camera, clip);
    EXPECT_FALSE(recording_due(camera, finish + 10.0));
    EXPECT_EQ(clip.trigger_ms, static_cast<int32_t>(c.pre_seconds * 1000.0 + 0.5));
    ASSERT_EQ(clip.count, c.count);
    ASSERT_EQ(clip.times_ms.size(), c.count);
    if (c.count == 0) return;
    EXPECT_EQ(clip.origin, c.origin);
    EXPECT_EQ(clip.frozen.first_slot, c.first_slot);
    EXPECT_EQ(clip.times_ms.front(), c.first_time);
    EXPECT_EQ(clip.times_ms.back(), c.last_time);

    // The frame at the request's mark is the first one that arrived at or
    // after the request; time 0 lies the pre-trigger before it.
    const int64_t request_index = static_cast<int64_t>(c.frames_before);
    EXPECT_GE(clip.times_ms[clip.origin], 0);
    if (clip.origin > 0) {
        EXPECT_LT(clip.times_ms[clip.origin - 1], 0);
    }
    int n = 0;
    for (uint64_t i = 0; i < clip.count; ++i) {
        const uint64_t index = capture_index(clip, i);
        // One ms per frame number, and every frame inside the window.
        EXPECT_EQ(clip.times_ms[i], static_cast<int64_t>(index) - request_index + clip.trigger_ms)
            << "frame " << i;
        EXPECT_GE(frame_at(index), request - c.pre_seconds - 0.05) << "frame " << i;
        EXPECT_LT(frame_at(index), request + c.record_seconds - c.pre_seconds + 0.05) << "frame " << i;
        if (i > 0) {
            EXPECT_GT(clip.times_ms[i], clip.times_ms[i - 1]) << "frame " << i;
        }
        if (clip.times_ms[i] >= 0 && clip.times_ms[i] < c.record_seconds * 1000.0) ++n;
    }
    EXPECT_EQ(n, c.n);
}

INSTANTIATE_TEST_SUITE_P(Ring, RingTable, ::testing::ValuesIn(ring_cases()),
                         [](const ::testing::TestParamInfo<RingCase>& info) {
                             return std::string(info.param.name);
                         });

// A finished clip stays as it is while frames keep coming in playback; back
// to live the ring runs again, and the next recording has its lead-in.
TEST_F(Ring, ClipIsKeptUntilLiveThenTheRingResumes) {
    open_store(0.1);  // 300 slots
    uint64_t k = 0;
    auto frame_at = [](uint64_t index) { return 10.0 + static_cast<double>(index) * 0.001; };
    for (; k < 500; ++k) deliver(k, frame_at(k));
    place_record_window(camera, frame_at(500) - 0.0005, 0.1, 0.0);
    for (; k < 700; ++k) deliver(k, frame_at(k));
    RecordedClip clip;
    take_recorded_clip(camera, clip);
    ASSERT_EQ(clip.count, 200u);
    const uint64_t first = capture_index(clip, 0);
    EXPECT_EQ(first, 450u);

    for (; k < 1500; ++k) deliver(k, frame_at(k));  // playback: nothing overwritten
    EXPECT_EQ(capture_index(clip, 0), first);
    EXPECT_EQ(capture_index(clip, clip.count - 1), 649u);
    EXPECT_EQ(frame_counts(*camera.store).frame_number, 1500u);  // the live picture goes on

    resume_ring(*camera.store);
    for (; k < 1600; ++k) deliver(k, frame_at(k));
    place_record_window(camera, frame_at(1600) - 0.0005, 0.1, 0.0);
    for (; k < 1800; ++k) deliver(k, frame_at(k));
    RecordedClip second;
    take_recorded_clip(camera, second);
    ASSERT_EQ(second.count, 200u);
    EXPECT_EQ(capture_index(second, 0), 1550u);
    EXPECT_EQ(second.times_ms[second.origin], 0);
    EXPECT_EQ(capture_index(second, second.origin), 1600u);
}

// "live" and "rec" in one iteration: the ring still holds the old clip's
// frames, which lie long before the new window and so never join it.
TEST_F(Ring, RecordingRightAfterResumeTakesNoOldFrames) {
    open_store(0.1);
    auto frame_at = [](uint64_t index) { return 10.0 + static_cast<double>(index) * 0.001; };
    uint64_t k = 0;
    for (; k < 100; ++k) deliver(k, frame_at(k));
    place_record_window(camera, frame_at(100) - 0.0005, 0.1, 0.0);
    for (; k < 300; ++k) deliver(k, frame_at(k));
    RecordedClip clip;
    take_recorded_clip(camera, clip);
    for (; k < 1000; ++k) deliver(k, frame_at(k));
    resume_ring(*camera.store);
    place_record_window(camera, frame_at(1000) - 0.0005, 0.1, 0.0);
    for (; k < 1200; ++k) deliver(k, frame_at(k));
    take_recorded_clip(camera, clip);
    ASSERT_EQ(clip.count, 150u);
    EXPECT_EQ(capture_index(clip, 0), 1000u);
    EXPECT_EQ(clip.origin, 0u);
}

}  // namespace
