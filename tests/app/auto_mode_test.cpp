// Hands-free mode's replay, hand-over and re-arming, driven as the control
// loop drives it (commands, clock, auto mode) on a clock of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/auto_mode.h"
#include "app/control.h"
#include "app/timeline.h"
#include "camera/camera.h"

namespace {

// The message part of each logged line (after the stamp and two spaces).
std::vector<std::string> messages(const std::string& out) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        const size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        if (!line.empty()) lines.push_back(line.size() > 25 ? line.substr(25) : line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

class AutoModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.record_seconds = 1.0;
        settings.auto_mode.replay_speed = 1;  // real time: a pass of 400 ms
        settings.auto_mode.rearm_seconds = 1.0;
        init_auto_mode(a, settings, camera);
        a.on = true;
    }

    // An automatic clip just recorded, with its mark at trigger_ms.
    void recorded(int trigger_ms, uint64_t frames = 1100) {
        clip.frames.count = frames;
        clip.frames.trigger_ms = trigger_ms;
        state.mode = Mode::playback;
        state.position = 0.0;
        state.playing = true;
        a.phase = AutoPhase::recording;
        a.last_mode = Mode::recording;
    }

    // One loop iteration `step` seconds after the last: commands, clock, auto mode.
    void iterate(const std::vector<std::string>& tokens = {}, double step = 0.01) {
        now += step;
        for (const std::string& token : tokens)
            if (!auto_command(a, token, state)) execute_command(state, token, camera, clip, settings);
        if (state.mode == Mode::playback && state.playing) advance_clock(state, now, now - step, settings);
        auto_mode_clock(a, state, clip, camera, settings, now);
        if (state.save_requested || a.save_due) {
            saves += 1;
            state.save_requested = false;
            a.save_due = false;
        }
    }

    // Iterates until the log says `line` (at most `limit` seconds); the time.
    double until(const std::string& line, double limit = 30.0) {
        const double start = now;
        for (;;) {
            testing::internal::CaptureStdout();
            iterate();
            for (const std::string& m : messages(testing::internal::GetCapturedStdout())) {
                log.push_back(m);
                if (m == line) return now;
            }
            if (now - start > limit) {
                ADD_FAILURE() << "no \"" << line << "\"";
                return now;
            }
        }
    }

    Settings settings;
    CameraState camera;
    ControlState state;
    ClipTimeline clip;
    AutoMode a;
    double now = 100.0;
    int saves = 0;
    std::vector<std::string> log;
};

TEST_F(AutoModeTest, ReplaysAroundTheMarkThenGoesLiveAndReArms) {
    settings.auto_mode.replays = 2;
    init_auto_mode(a, settings, camera);
    a.on = true;
    state.speed_index = 3;  // the presenter's
    recorded(200);
    testing::internal::CaptureStdout();
    iterate();
    EXPECT_EQ(messages(testing::internal::GetCapturedStdout()), std::vector<std::string>{"auto replay 1 of 2"});
    EXPECT_EQ(state.speed_index, 0);
    EXPECT_EQ(auto_view_state(a), 2);
    // From 100 ms before the mark, never past 300 ms after it.
    double lowest = 1.0, highest = 0.0;
    const double start = now;
    while (a.phase == AutoPhase::replaying && now - start < 5.0) {
        lowest = std::min(lowest, state.position);
        highest = std::max(highest, state.position);
        testing::internal::CaptureStdout();
        iterate();
        for (const std::string& m : messages(testing::internal::GetCapturedStdout())) log.push_back(m);
    }
    const double live_at = now;
    EXPECT_EQ(log, (std::vector<std::string>{"auto replay 2 of 2", "back to live"}));
    EXPECT_NEAR(live_at - start, 0.8, 0.03) << "two passes of 400 ms at real time";
    EXPECT_NEAR(lowest, 0.1, 0.011);
    EXPECT_LE(highest, 0.501);
    EXPECT_EQ(state.mode, Mode::live);
    EXPECT_EQ(state.speed_index, 3) << "the presenter's speed is back";
    EXPECT_EQ(auto_view_state(a), 1);
    EXPECT_EQ(saves, 0);
    const double armed_at = until("auto re-armed");
    // From the next iteration, whose clock is read after "back to live".
    EXPECT_NEAR(armed_at - (live_at + 0.01), 1.0, 0.011);
    EXPECT_EQ(a.phase, AutoPhase::watching);
}

TEST_F(AutoModeTest, ReplayRangeIsClampedToTheClip) {
    struct Case {
        int trigger_ms;
        int from_ms, to_ms;
    };
    for (const Case c : {Case{0, 0, 300}, Case{50, 0, 350}, Case{200, 100, 500}, Case{900, 800, 999},
                         Case{1000, 900, 999}}) {
        SCOPED_TRACE(c.trigger_ms);
        recorded(c.trigger_ms);
        testing::internal::CaptureStdout();
        iterate();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(a.from_ms, c.from_ms);
        EXPECT_EQ(a.to_ms, c.to_ms);
    }
}

TEST_F(AutoModeTest, AnyCommandDuringTheReplayHandsTheClipOver) {
    for (const char* token : {"toggle", "right", "s5", "seek120", "save"}) {
        SCOPED_TRACE(token);
        recorded(200);
        testing::internal::CaptureStdout();
        iterate();
        iterate({token});
        // Long after the replay would have ended: still the presenter's clip.
        for (int i = 0; i < 300; ++i) iterate();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(state.mode, Mode::playback);
        EXPECT_EQ(a.phase, AutoPhase::idle);
        EXPECT_EQ(auto_view_state(a), 1);
        state.playing = true;
    }
    // The next "live" re-arms after the hold-off.
    testing::internal::CaptureStdout();
    iterate({"live"});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(a.phase, AutoPhase::holding);
    until("auto re-armed");
}

TEST_F(AutoModeTest, AutoOffDuringTheReplayStopsItAtOnce) {
    recorded(200);
    testing::internal::CaptureStdout();
    iterate();
    iterate();
    const double position = state.position;
    iterate({"autooff"});
    EXPECT_EQ(messages(testing::internal::GetCapturedStdout()), (std::vector<std::string>{"auto replay 1 of 2", "auto off"}));
    EXPECT_EQ(auto_view_state(a), 0);
    EXPECT_FALSE(state.playing);
    EXPECT_EQ(state.mode, Mode::playback);
    EXPECT_NEAR(state.position, position, 1e-9);
    // Off: back in live nothing re-arms.
    testing::internal::CaptureStdout();
    iterate({"live"});
    for (int i = 0; i < 300; ++i) iterate();
    EXPECT_EQ(messages(testing::internal::GetCapturedStdout()), std::vector<std::string>{"back to live"});
    EXPECT_EQ(a.phase, AutoPhase::idle);
}

TEST_F(AutoModeTest, AutoSaveSavesEachAutomaticClipOnceEvenWithoutReplays) {
    settings.auto_mode.replays = 0;
    init_auto_mode(a, settings, camera);
    a.on = true;
    testing::internal::CaptureStdout();
    iterate({"autosaveon", "autosaveon"});
    EXPECT_TRUE(a.save);
    recorded(200);
    iterate();
    // The save is asked for in playback, before the ring runs again.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(state.mode, Mode::playback);
    iterate();
    EXPECT_EQ(state.mode, Mode::live);
    iterate({"autosaveoff"});
    EXPECT_EQ(messages(testing::internal::GetCapturedStdout()),
              (std::vector<std::string>{"auto save on", "back to live", "auto save off"}));
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(a.save);
}

TEST_F(AutoModeTest, OffItLeavesEveryCommandAsBefore) {
    a.on = false;
    a.phase = AutoPhase::idle;
    state.mode = Mode::playback;
    for (const char* token : {"toggle", "s1", "live", "rec", "save"}) EXPECT_FALSE(auto_command(a, token, state));
    EXPECT_EQ(auto_view_state(a), 0);
    for (int i = 0; i < 10; ++i) iterate();
    EXPECT_EQ(a.phase, AutoPhase::idle);
    // Switched on away from live, it arms at the next return to live.
    testing::internal::CaptureStdout();
    iterate({"autoon"});
    EXPECT_EQ(a.phase, AutoPhase::idle);
    EXPECT_EQ(auto_view_state(a), 1);
    iterate({"live"});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(a.phase, AutoPhase::holding);
}

}  // namespace

// The whole watch on the emulated camera's frames, fed to the intake at their
// capture times: the live path's pictures every 16 or 17 ms, and a loop
// that stalls through the whole event, when only the frames' sizes see it.
#include "camera/decode.h"
#include "camera/record_store_internal.h"
#include "emulator/codec.h"
#include "emulator/encoder.h"
#include "emulated_camera.h"

namespace {

struct WatchCase {
    const char* name;
    bool stalled;  // no live picture from just before the event to after it
};

void PrintTo(const WatchCase& c, std::ostream* out) { *out << c.name; }

class AutoWatch : public ::testing::TestWithParam<WatchCase> {};

TEST_P(AutoWatch, TriggersAtTheEventsFirstFrame) {
    const uint64_t event_at = 3000;
    const uint32_t width = 800, height = 600;
    vxcemu::FrameEncoder encoder;
    vxcemu::FilmedScene filmed;
    filmed.moving = false;
    filmed.events = {event_at};
    vxcemu::encoder_init(encoder, vxcemu::encoded_scene_for(width, height), filmed);

    Settings settings;
    settings.auto_mode.start_armed = true;
    CameraState camera;
    camera.ok = true;
    shape_emulated_camera(camera, width, height, record_slot_count(settings.record_seconds));
    DecodeBuffers decode;
    init_decode_buffers(decode, camera);

    ControlState state;
    AutoMode a;
    testing::internal::CaptureStdout();
    init_auto_mode(a, settings, camera);
    std::vector<uint8_t> frame(camera.transfer_size);
    for (uint64_t k = 0; k < event_at + 200 && state.mode == Mode::live; ++k) {
        const size_t size = vxcemu::encode_frame(encoder, k, frame.data(), frame.size());
        VXC_XferRecord record{frame.data(), static_cast<uint32_t>(size), static_cast<uint16_t>(k), 0, 0};
        const double t = static_cast<double>(k) / 1000.0;
        on_frame_at(&record, &camera, t);
        const double before = decode.last_live_decode;
        const bool stalled = GetParam().stalled && k + 10 >= event_at && k < event_at + 100;
        if (!stalled) decode_live_frame(camera, decode, t + 0.0005, settings.gain);
        auto_mode_watch(a, state, camera, decode, decode.last_live_decode != before, settings, t + 0.0005);
    }
    const std::vector<std::string> lines = messages(testing::internal::GetCapturedStdout());
    ASSERT_EQ(state.mode, Mode::recording);
    // Frame numbers count from 1 at capture index 0.
    EXPECT_EQ(lines, (std::vector<std::string>{"auto on", "auto trigger: frame 3001", "record start (1.0 s)"}));
    EXPECT_DOUBLE_EQ(record_window(*camera.store).request_time, static_cast<double>(event_at) / 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Watch, AutoWatch,
                         ::testing::Values(WatchCase{"live_pictures", false}, WatchCase{"stalled_loop", true}),
                         [](const ::testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

}  // namespace
