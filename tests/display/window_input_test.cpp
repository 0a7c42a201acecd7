// The mouse in the window as command tokens: a click or a drag on the strip
// seeks, the wheel over the picture zooms at the pointer; the toolkit's
// mouse points mapped back onto the letterboxed canvas; the keys' own
// actions and tokens; what a new view redraws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/highgui.hpp>

#include "display/panel.h"
#include "display/timeline_strip.h"
#include "display/window.h"
#include "display/window_input.h"
#include "display/window_keys.h"
#include "platform/window_backend.h"

namespace {

const int wheel_up = 120 << 16;            // flags of a wheel turn away from the user
const int wheel_down = (-120) * (1 << 16);  // and towards

LoopView playback_view() {
    LoopView v;
    v.mode = Mode::playback;
    v.camera_ok = true;
    v.clip_length_ms = 1000;
    v.out_ms = 999;
    v.zoom_width = 800;
    v.zoom_height = 600;
    return v;
}

TEST(WindowInput, MouseEventsToTokens) {
    const cv::Rect whole(0, 0, 800, 600);
    const cv::Point centre(picture_area.x + picture_area.width / 2, picture_area.y + picture_area.height / 2);
    const cv::Point top_left(picture_area.x, picture_area.y);
    const cv::Point bar_left(timeline_bar.x, timeline_bar.y + 20);
    const cv::Point bar_right(timeline_bar.br().x - 1, timeline_bar.y + 20);
    const cv::Point bar_middle(timeline_bar.x + (timeline_bar.width - 1) / 2, timeline_bar.y + 20);
    struct MouseCase {
        const char* name;
        Mode mode;
        int zoom;
        cv::Rect shown;  // the part of the 800 x 600 camera picture shown
        cv::Point at;
        int event, flags;
        const char* token;
    } cases[] = {
        {"click at the strip's start", Mode::playback, 1, whole, bar_left, cv::EVENT_LBUTTONDOWN, 1, "seek0"},
        {"at its end: the last ms", Mode::playback, 1, whole, bar_right, cv::EVENT_LBUTTONDOWN, 1, "seek999"},
        // 184 of 369 columns: 498.6 ms.
        {"its middle", Mode::playback, 1, whole, bar_middle, cv::EVENT_LBUTTONDOWN, 1, "seek499"},
        {"just left of the bar", Mode::playback, 1, whole, bar_left - cv::Point(6, 0), cv::EVENT_LBUTTONDOWN, 1, "seek0"},
        {"on the mark's triangle", Mode::playback, 1, whole, cv::Point(bar_middle.x, timeline_bar.br().y + 12),
         cv::EVENT_LBUTTONDOWN, 1, "seek499"},
        {"far below the strip", Mode::playback, 1, whole, cv::Point(bar_middle.x, 420), cv::EVENT_LBUTTONDOWN, 1, ""},
        {"no strip in live", Mode::live, 1, whole, bar_middle, cv::EVENT_LBUTTONDOWN, 1, ""},
        {"a click on the picture", Mode::playback, 1, whole, centre, cv::EVENT_LBUTTONDOWN, 1, ""},
        {"wheel in at the centre", Mode::live, 1, whole, centre, cv::EVENT_MOUSEWHEEL, wheel_up, "zoom2at400x300"},
        // The point under the pointer stays: half-way from it to the centre.
        {"wheel in at the corner", Mode::playback, 1, whole, top_left, cv::EVENT_MOUSEWHEEL, wheel_up, "zoom2at200x150"},
        {"2 to 4 at the view's centre", Mode::live, 2, {200, 150, 400, 300}, centre, cv::EVENT_MOUSEWHEEL, wheel_up, "zoom4at400x300"},
        // Zoomed 2x on the top left quarter: the corner shows camera (0, 0).
        {"2 to 4 at a clamped view's corner", Mode::live, 2, {0, 0, 400, 300}, top_left, cv::EVENT_MOUSEWHEEL, wheel_up,
         "zoom4at100x75"},
        {"4 is the most", Mode::live, 4, {300, 225, 200, 150}, centre, cv::EVENT_MOUSEWHEEL, wheel_up, ""},
        {"wheel out to 2", Mode::live, 4, {300, 225, 200, 150}, centre, cv::EVENT_MOUSEWHEEL, wheel_down, "zoom2at400x300"},
        {"wheel out to 1", Mode::playback, 2, {200, 150, 400, 300}, centre, cv::EVENT_MOUSEWHEEL, wheel_down, "zoom1"},
        {"1 is the least", Mode::live, 1, whole, centre, cv::EVENT_MOUSEWHEEL, wheel_down, ""},
        {"wheel over the panel", Mode::live, 1, whole, bar_middle, cv::EVENT_MOUSEWHEEL, wheel_up, ""},
    };
    for (const MouseCase& mc : cases) {
        SCOPED_TRACE(mc.name);
        LoopView view = playback_view();
        view.mode = mc.mode;
        view.zoom = mc.zoom;
        view.zoom_x = mc.shown.x;
        view.zoom_y = mc.shown.y;
        view.zoom_width = mc.shown.width;
        view.zoom_height = mc.shown.height;
        MouseState mouse;
        EXPECT_EQ(mouse_token(mouse, view, mc.at, mc.event, mc.flags), mc.token);
    }
    // Without a camera there is no picture to zoom.
    LoopView no_camera = playback_view();
    no_camera.camera_ok = false;
    MouseState mouse;
    EXPECT_EQ(mouse_token(mouse, no_camera, centre, cv::EVENT_MOUSEWHEEL, wheel_up), "");
}

TEST(WindowInput, DragAlongTheStripSeeksEachNewMillisecond) {
    const LoopView view = playback_view();
    MouseState mouse;
    const int y = timeline_bar.y + 20;
    std::vector<std::string> tokens;
    auto event = [&](int e, int x, int flags) {
        const std::string t = mouse_token(mouse, view, cv::Point(x, y), e, flags);
        if (!t.empty()) tokens.push_back(t);
    };
    event(cv::EVENT_LBUTTONDOWN, strip_x(view, 100), cv::EVENT_FLAG_LBUTTON);
    event(cv::EVENT_MOUSEMOVE, strip_x(view, 100), cv::EVENT_FLAG_LBUTTON);  // the same ms: nothing
    event(cv::EVENT_MOUSEMOVE, strip_x(view, 300), cv::EVENT_FLAG_LBUTTON);
    event(cv::EVENT_MOUSEMOVE, 2000, cv::EVENT_FLAG_LBUTTON);  // past the panel: the end
    event(cv::EVENT_LBUTTONUP, 2000, 0);
    event(cv::EVENT_MOUSEMOVE, strip_x(view, 600), 0);  // released: no more seeking
    // Moving with the button held but pressed elsewhere does not seek.
    event(cv::EVENT_LBUTTONDOWN, 500, cv::EVENT_FLAG_LBUTTON);
    event(cv::EVENT_MOUSEMOVE, strip_x(view, 700), cv::EVENT_FLAG_LBUTTON);
    auto seek = [&](int ms) { return "seek" + std::to_string(strip_ms(view, strip_x(view, ms))); };
    EXPECT_EQ(tokens, (std::vector<std::string>{seek(100), seek(300), "seek999"}));
}

TEST(WindowInput, ToolkitPointsMapOntoTheLetterboxedCanvas) {
    struct MapCase {
        cv::Size toolkit_image, window;
        cv::Rect fitted;
        cv::Point reported, canvas;
    } cases[] = {
        // The window at the canvas's size.
        {{1440, 800}, {1440, 800}, {0, 0, 1440, 800}, {700, 300}, {700, 300}},
        // Full screen 1920 x 1080, the toolkit's points still in the
        // canvas-sized picture it was given once, the canvas 4/3 larger
        // between black bars of 7 rows.
        {{1440, 800}, {1920, 1080}, {0, 7, 1920, 1066}, {720, 400}, {720, 399}},
        {{1440, 800}, {1920, 1080}, {0, 7, 1920, 1066}, {0, 3}, {0, -2}},
        // The toolkit given the letterboxed picture itself (its size is the window's).
        {{1920, 1080}, {1920, 1080}, {0, 7, 1920, 1066}, {960, 540}, {720, 400}},
        // A window smaller than the canvas (a 1366 x 768 laptop).
        {{1338, 728}, {1338, 728}, {13, 0, 1310, 728}, {13 + 655, 364}, {720, 400}},
    };
    for (const MapCase& mc : cases) {
        OperatorWindow window;
        init_operator_window(window);
        window.toolkit_image = mc.toolkit_image;
        window.window_size = mc.window;
        window.fitted = mc.fitted;
        const cv::Point p = canvas_point(window, mc.reported.x, mc.reported.y);
        EXPECT_NEAR(p.x, mc.canvas.x, 1) << mc.window.width;
        EXPECT_NEAR(p.y, mc.canvas.y, 1) << mc.window.width;
    }
}

TEST(WindowKeys, ActionsOfTheWindowsOwnKeys) {
    const int escape = 27;
    struct ActionCase {
        int key;
        bool full_screen;
        KeyAction action;
    } cases[] = {
        {escape, true, KeyAction::leave_full_screen}, {escape, false, KeyAction::quit},
        {'q', true, KeyAction::quit},                 {'Q', false, KeyAction::quit},
        {'f', false, KeyAction::toggle_full_screen},  {backend_keys().f11, true, KeyAction::toggle_full_screen},
        {'S', false, KeyAction::screenshot},          {'k', false, KeyAction::show_key_address},
        {' ', false, KeyAction::none},                {-1, true, KeyAction::none},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(key_action(c.key, c.full_screen), c.action);
    }
}

TEST(WindowKeys, TokensOfOneKey) {
    const int right = backend_keys().right_arrow;
    HeldStep held;
    std::vector<std::string> tokens;
    append_key_tokens(held, 'a', KeyContext{Mode::live, 1, false}, 1.0, tokens);
    append_key_tokens(held, 'A', KeyContext{Mode::playback, 1, true}, 1.0, tokens);
    append_key_tokens(held, '+', KeyContext{Mode::live, 2, false}, 1.0, tokens);
    append_key_tokens(held, 's', KeyContext{Mode::live, 1, false}, 1.0, tokens);  // the window's own
    EXPECT_EQ(tokens, (std::vector<std::string>{"autoon", "autooff", "zoom4"}));
    // A tap of an arrow steps once; another key in between lets it go, so
    // that the next arrow within the toolkit's repeat gap is a tap again.
    const KeyContext paused{Mode::playback, 1, false};
    tokens.clear();
    append_key_tokens(held, right, paused, 10.0, tokens);
    append_key_tokens(held, 'x', paused, 10.03, tokens);
    append_key_tokens(held, right, paused, 10.06, tokens);
    EXPECT_EQ(tokens, (std::vector<std::string>{"right", "whole", "right"}));
}

// Only what the canvas draws redraws it, and as little of it as the field
// needs: a playing clip the upper panel, anything else all of it.
TEST(WindowRedraw, WhatAChangedFieldRedraws) {
    const std::string key = "0123456789abcdef01234567";
    const LoopView drawn = [&] {
        LoopView v = playback_view();
        v.control_key = &key;
        return v;
    }();
    struct ChangeCase {
        const char* field;
        void (*change)(LoopView&);
        ViewChange expected;
    } cases[] = {
        {"nothing", [](LoopView&) {}, ViewChange::none},
        {"zoom_x", [](LoopView& v) { v.zoom_x = 40; }, ViewChange::none},
        {"auto_save", [](LoopView& v) { v.auto_save = true; }, ViewChange::none},
        {"save_percent", [](LoopView& v) { v.save_percent = 12; }, ViewChange::none},
        {"t", [](LoopView& v) { v.t = 37; }, ViewChange::top},
        {"notice", [](LoopView& v) { v.notice = "saved shot.png"; }, ViewChange::top},
        {"camera_ok", [](LoopView& v) { v.camera_ok = false; }, ViewChange::top},
        {"mode", [](LoopView& v) { v.mode = Mode::live; }, ViewChange::all},
        {"viewer_count", [](LoopView& v) { v.viewer_count = 3; }, ViewChange::all},
        {"key_shown", [](LoopView& v) { v.key_shown = true; }, ViewChange::all},
        {"save_line and zoom", [](LoopView& v) { v.save_line = "saving 1 %"; v.zoom = 2; }, ViewChange::all},
        {"t and port_busy", [](LoopView& v) { v.t = 5; v.port_busy = true; }, ViewChange::all},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.field);
        LoopView next = drawn;
        c.change(next);
        EXPECT_EQ(view_change(drawn, next), c.expected);
    }
}

}  // namespace
