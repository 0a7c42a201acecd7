// The state document byte for byte, and "/state" answering the latest one.
#include <gtest/gtest.h>

#include "web/server.h"
#include "web_test_support.h"

namespace {

// One row of the table below: the arguments for view_of in its parameter order, then the exact
// text expected. Rows are filled by position, so reordering the fields here would silently shift
// values between the ints.
struct StateCase {
    Mode mode;
    int speed;
    bool playing;
    int t, k, n, len;
    bool camera;
    int trigger;
    int save;
    const char* document;
};

// Sets only what the rows vary. The remaining fields keep LoopView's defaults, which the expected
// texts show as in 0, dir 1, bounce 0 and zoom 1, so a changed default among them breaks every row
// of the table.
LoopView view_of(Mode mode, int speed, bool playing, int t, int k, int n, int len, bool camera,
                 int trigger, int save = -1) {
    LoopView view;
    view.mode = mode;
    view.speed_index = speed;
    view.playing = playing;
    view.t = t;
    view.k = k;
    view.n = n;
    view.clip_length_ms = len;
    view.camera_ok = camera;
    view.trigger_ms = trigger;
    view.save_percent = save;
    // The out point is the clip's last millisecond: a length of 1000 gives 999, 2000 gives 1999.
    // INT32_MIN is passed through because subtracting one from it would overflow a signed int,
    // which is undefined.
    view.out_ms = len == INT32_MIN ? len : len - 1;
    return view;
}

TEST(StateDocument, EachModeByteForByte) {
    const StateCase cases[] = {
        {Mode::live, 2, true, 0, 0, 0, 1000, true, 0, -1,
         R"({"mode":"live","speed":2,"playing":true,"t":0,"k":0,"n":0,"len":1000,"camera":true,"trigger":0,"save":-1,"in":0,"out":999,"dir":1,"bounce":0,"zoom":1,"auto":0,"autosave":0,"saved":0})"},
        {Mode::live, 4, false, 437, 0, 0, 1000, false, 0, -1,
         R"({"mode":"live","speed":4,"playing":false,"t":437,"k":0,"n":0,"len":1000,"camera":false,"trigger":0,"save":-1,"in":0,"out":999,"dir":1,"bounce":0,"zoom":1,"auto":0,"autosave":0,"saved":0})"},
        {Mode::recording, 2, true, 0, 0, 0, 2000, true, 500, -1,
         R"({"mode":"recording","speed":2,"playing":true,"t":0,"k":0,"n":0,"len":2000,"camera":true,"trigger":500,"save":-1,"in":0,"out":1999,"dir":1,"bounce":0,"zoom":1,"auto":0,"autosave":0,"saved":0})"},
        {Mode::playback, 0, false, 999, 1000, 1100, 1000, true, 1000, -1,
         R"({"mode":"playback","speed":0,"playing":false,"t":999,"k":1000,"n":1100,"len":1000,"camera":true,"trigger":1000,"save":-1,"in":0,"out":999,"dir":1,"bounce":0,"zoom":1,"auto":0,"autosave":0,"saved":0})"},
        {Mode::playback, 2, true, 10, 11, 998, 1000, true, 0, 42,
         R"({"mode":"playback","speed":2,"playing":true,"t":10,"k":11,"n":998,"len":1000,"camera":true,"trigger":0,"save":42,"in":0,"out":999,"dir":1,"bounce":0,"zoom":1,"auto":0,"autosave":0,"saved":0})"},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(format_state_document(view_of(c.mode, c.speed, c.playing, c.t, c.k, c.n, c.len,
                                                c.camera, c.trigger, c.save)),
                  c.document);
    }
    // The longest document comes out whole.
    LoopView widest = view_of(Mode::recording, 4, false, INT32_MIN, INT32_MIN, INT32_MIN,
                              INT32_MIN, false, INT32_MIN, INT32_MIN);
    // view_of leaves these alone, so they are widened here. INT32_MIN prints as -2147483648,
    // eleven characters, the most an int32_t can take; in the same way false is one character
    // longer than true.
    widest.in_ms = widest.out_ms = widest.direction = widest.zoom = INT32_MIN;
    widest.auto_state = widest.saved = INT32_MIN;
    // Both are bools but come out as 1, whereas playing and camera are written as words.
    widest.bounce = widest.auto_save = true;
    std::string longest = format_state_document(widest);
    EXPECT_EQ(longest,
              R"({"mode":"recording","speed":4,"playing":false,"t":-2147483648,"k":-2147483648,)"
              R"("n":-2147483648,"len":-2147483648,"camera":false,"trigger":-2147483648,"save":-2147483648,)"
              R"("in":-2147483648,"out":-2147483648,"dir":-2147483648,"bounce":1,"zoom":-2147483648,)"
              R"("auto":-2147483648,"autosave":1,"saved":-2147483648})");
    // The closing brace is the first thing a cut-off document would lose.
    EXPECT_EQ(longest.back(), '}');
}

TEST(StateRoute, EmptyBeforeFirstPublicationThenLatest) {
    WebHub& hub = lasting_hub();
    WebServer& server = lasting_server();
    int32_t port = start_on_free_port(server, hub);
    ASSERT_GT(port, 0);
    // Must come before the first publish_state: with nothing published the route still answers
    // 200, with an empty object.
    EXPECT_EQ(exchange(port, {"GET /state HTTP/1.1\r\n\r\n"}),
              expected_answer("200 OK", "application/json", "{}"));

    // No request comes between these two, so the second replaces the first unseen, and the answer
    // must show playback at t 250 with nothing left of the live view.
    publish_state(hub, view_of(Mode::live, 2, true, 0, 0, 0, 1000, false, 0));
    publish_state(hub, view_of(Mode::playback, 1, true, 250, 251, 1101, 1000, true, 0));
    const std::string latest =
        R"({"mode":"playback","speed":1,"playing":true,"t":250,"k":251,"n":1101,"len":1000,"camera":true,"trigger":0,"save":-1,"in":0,"out":999,"dir":1,"bounce":0,"zoom":1,"auto":0,"autosave":0,"saved":0})";
    // The query plays no part in choosing the route: /state?x is answered like /state.
    EXPECT_EQ(exchange(port, {"GET /state?x HTTP/1.1\r\n\r\n"}),
              expected_answer("200 OK", "application/json", latest));
    stop_web_server(server);
}

}  // namespace
