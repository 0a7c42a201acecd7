/*
 * Feeds command tokens to a control state and checks the mode, position, playing flag, speed index
 * and log line that result, then checks which token a key gives in each mode. The table rows hold
 * both the starting state and the expected one, and each row gets a new camera and state, so their
 * order does not matter. Logging is read from captured standard output, so the capture has to
 * start before execute_command runs. A separate test sends two tokens to one state and reads the
 * outcome from the record store.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/control.h"
#include "app/control_loop.h"
#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/recording.h"
#include "camera/record_store_internal.h"
#include "display/window_keys.h"
#include "platform/window_backend.h"

namespace {

// The fields up to the token set up the state, the rest are compared after it. There is no
// starting speed: rows that expect index 2 rely on what a new ControlState holds. The index is one
// below the digit in the token, so "s1" expects 0 and "s5" expects 4.
struct CommandCase {
    const char* name;
    Mode mode;
    bool camera_ok;
    double position;
    bool playing;
    const char* token;
    // expected
    Mode mode_after;
    double position_after;
    bool playing_after;
    int speed_after;
    const char* log;  // message part of the one line logged, or "" for none
};

// Both "seek2500" and a number too long for any integer type must land here, and "right" must not
// move beyond it.
const double top = 0.999;  // the last millisecond of a 1 s clip

const CommandCase command_cases[] = {
    {"rec without camera", Mode::live, false, 0, true, "rec", Mode::live, 0, true, 2, ""},
    {"rec with camera", Mode::live, true, 0, true, "rec", Mode::recording, 0, true, 2,
     "record start (1.0 s)"},
    {"speed ignored in live", Mode::live, true, 0, true, "s3", Mode::live, 0, true, 2, ""},
    {"toggle ignored in live", Mode::live, true, 0.3, true, "toggle", Mode::live, 0.3, true, 2, ""},
    {"seek ignored in live", Mode::live, true, 0.3, true, "seek100", Mode::live, 0.3, true, 2, ""},
    {"live ignored in live", Mode::live, true, 0.3, true, "live", Mode::live, 0.3, true, 2, ""},
    {"toggle ignored recording", Mode::recording, true, 0, true, "toggle", Mode::recording, 0, true, 2, ""},
    {"speed ignored recording", Mode::recording, true, 0, true, "s1", Mode::recording, 0, true, 2, ""},
    {"live ignored recording", Mode::recording, true, 0, true, "live", Mode::recording, 0, true, 2, ""},
    {"seek ignored recording", Mode::recording, true, 0, true, "seek5", Mode::recording, 0, true, 2, ""},
    {"rec ignored recording", Mode::recording, true, 0, true, "rec", Mode::recording, 0, true, 2, ""},
    {"toggle pauses", Mode::playback, true, 0.2, true, "toggle", Mode::playback, 0.2, false, 2, ""},
    {"toggle resumes", Mode::playback, true, 0.2, false, "toggle", Mode::playback, 0.2, true, 2, ""},
    {"s1", Mode::playback, true, 0.2, true, "s1", Mode::playback, 0.2, true, 0, "speed real time"},
    {"s2", Mode::playback, true, 0.2, true, "s2", Mode::playback, 0.2, true, 1, "speed 1/10"},
    {"s4", Mode::playback, true, 0.2, true, "s4", Mode::playback, 0.2, true, 3, "speed 1/100"},
    {"s5", Mode::playback, true, 0.2, true, "s5", Mode::playback, 0.2, true, 4, "speed 1/1000"},
    {"s0 ignored", Mode::playback, true, 0.2, true, "s0", Mode::playback, 0.2, true, 2, ""},
    {"s6 ignored", Mode::playback, true, 0.2, true, "s6", Mode::playback, 0.2, true, 2, ""},
    {"s12 ignored", Mode::playback, true, 0.2, true, "s12", Mode::playback, 0.2, true, 2, ""},
    {"S1 ignored", Mode::playback, true, 0.2, true, "S1", Mode::playback, 0.2, true, 2, ""},
    {"left steps back", Mode::playback, true, 0.5, true, "left", Mode::playback, 0.499, false, 2, ""},
    {"left holds at 0", Mode::playback, true, 0.0, true, "left", Mode::playback, 0.0, false, 2, ""},
    {"right steps", Mode::playback, true, 0.5, true, "right", Mode::playback, 0.501, false, 2, ""},
    {"right from between two ms", Mode::playback, true, 0.0086, true, "right", Mode::playback, 0.009, false, 2, ""},
    {"left from between two ms", Mode::playback, true, 0.0086, true, "left", Mode::playback, 0.008, false, 2, ""},
    {"right from just under a ms", Mode::playback, true, 0.009 - 1e-12, false, "right", Mode::playback, 0.010, false, 2, ""},
    {"left from just over a ms", Mode::playback, true, 0.011 + 1e-12, false, "left", Mode::playback, 0.010, false, 2, ""},
    {"right holds at end", Mode::playback, true, top, true, "right", Mode::playback, top, false, 2, ""},
    {"seek alone", Mode::playback, true, 0.5, true, "seek", Mode::playback, 0.0, false, 2, ""},
    {"seek letters", Mode::playback, true, 0.5, true, "seekabc", Mode::playback, 0.0, false, 2, ""},
    {"seek number", Mode::playback, true, 0.5, true, "seek250", Mode::playback, 0.25, false, 2, ""},
    {"seek spaces and plus", Mode::playback, true, 0.5, true, "seek  +300", Mode::playback, 0.3, false, 2, ""},
    {"seek negative", Mode::playback, true, 0.5, true, "seek-40", Mode::playback, 0.0, false, 2, ""},
    {"seek past end", Mode::playback, true, 0.5, true, "seek2500", Mode::playback, top, false, 2, ""},
    {"seek huge", Mode::playback, true, 0.5, true, "seek99999999999999999999999", Mode::playback, top, false, 2, ""},
    {"seek stops at letter", Mode::playback, true, 0.5, true, "seek12abc", Mode::playback, 0.012, false, 2, ""},
    {"live", Mode::playback, true, 0.4, false, "live", Mode::live, 0.4, false, 2, "back to live"},
    {"rec ignored in playback", Mode::playback, true, 0.4, true, "rec", Mode::playback, 0.4, true, 2, ""},
    {"unknown token", Mode::playback, true, 0.4, true, "hello", Mode::playback, 0.4, true, 2, ""},
    {"case-sensitive", Mode::playback, true, 0.4, true, "LIVE", Mode::playback, 0.4, true, 2, ""},
};

// The message part of each logged line (after the 23-character stamp and two spaces).
std::vector<std::string> messages(const std::string& out) {
    // Empty output gives an empty list, and a final newline adds no empty entry because the loop
    // ends once start reaches the size. Lines of 25 characters or fewer are kept whole, so they
    // still show up in a comparison.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        std::string line = out.substr(start, end - start);
        lines.push_back(line.size() > 25 ? line.substr(25) : line);
        // Without this break, npos + 1 would wrap to 0 and the loop would start over from the
        // first line.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

TEST(Commands, ModeByTokenTable) {
    Settings settings;
    for (const CommandCase& c : command_cases) {
        SCOPED_TRACE(c.name);
        CameraState camera;
        ControlState state;
        state.mode = c.mode;
        camera.ok = c.camera_ok;
        state.position = c.position;
        state.playing = c.playing;
        testing::internal::CaptureStdout();
        // The timeline is a default one made for this call, so the expected values cannot depend
        // on recorded frames.
        execute_command(state, c.token, camera, ClipTimeline{}, settings);
        std::vector<std::string> logged = messages(testing::internal::GetCapturedStdout());

        EXPECT_EQ(state.mode, c.mode_after);
        // The doubles are compared without tolerance, so a step or seek must yield the same value
        // as the literal in the table; accumulated rounding error would fail here.
        EXPECT_EQ(state.position, c.position_after);  // exactly the millisecond
        EXPECT_EQ(state.playing, c.playing_after);
        EXPECT_EQ(state.speed_index, c.speed_after);
        if (*c.log) {
            // This has to be an ASSERT, since logged[0] below needs an entry. A failure leaves the
            // whole test, so the remaining rows do not run.
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0], c.log);
        } else {
            // The streamed logged[0] is evaluated only when the check fails, which means the list
            // has an entry to read.
            EXPECT_TRUE(logged.empty()) << logged[0];
        }
    }
}

TEST(Commands, LiveThenRecInOneIterationStartsANewRecording) {
    Settings settings;
    CameraState camera;
    ControlState state;
    state.mode = Mode::playback;
    camera.ok = true;
    close_record_window(*camera.store);  // the clip of the last recording is kept
    testing::internal::CaptureStdout();
    // Nothing runs between the two tokens, so "rec" has to work from exactly the state that "live"
    // leaves behind.
    for (const char* token : {"live", "rec"}) execute_command(state, token, camera, ClipTimeline{}, settings);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.mode, Mode::recording);
    EXPECT_FALSE(read_record_store(*camera.store).ring_frozen);
    const RecordWindow w = record_window(*camera.store);
    EXPECT_TRUE(w.active);
    // The window spans the default 1.0 s clip plus 0.1 s. The tolerance absorbs the rounding of
    // subtracting two times.
    EXPECT_NEAR(w.end_time - w.start_time, 1.1, 1e-9);
}

TEST(Keys, KeyTableByMode) {
    // The arrow and F11 codes are taken from the window backend, so the table does not fix their
    // values.
    const BackendKeys keys = backend_keys();
    // A null token means the key gives no command. Space depends on the mode: "rec" in live,
    // "toggle" otherwise. Other keys can give a token that the mode then ignores, such as '1' in
    // live, because execute_command makes that decision.
    struct KeyCase {
        int key;
        Mode mode;
        const char* token;
    } cases[] = {
        {' ', Mode::live, "rec"},         {' ', Mode::recording, "toggle"},
        {' ', Mode::playback, "toggle"},  {'1', Mode::live, "s1"},
        {'5', Mode::playback, "s5"},      {'6', Mode::playback, nullptr},
        {keys.left_arrow, Mode::playback, "left"}, {keys.right_arrow, Mode::live, "right"},
        {'L', Mode::playback, "live"},    {'l', Mode::playback, "live"},
        {'s', Mode::playback, nullptr},   {'f', Mode::live, nullptr},
        {keys.f11, Mode::live, nullptr},  {-1, Mode::live, nullptr},
        {'q', Mode::live, nullptr},       {'w', Mode::playback, "save"},
        {'I', Mode::playback, "in"},      {'o', Mode::playback, "out"},
        {'X', Mode::playback, "whole"},   {'r', Mode::playback, "reverse"},
        {'B', Mode::playback, "bounce"},  {'+', Mode::live, nullptr},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        const char* token = key_token(c.key, c.mode);
        if (c.token) {
            ASSERT_NE(token, nullptr);
            EXPECT_STREQ(token, c.token);
        } else {
            EXPECT_EQ(token, nullptr);
        }
    }
}

}  // namespace
