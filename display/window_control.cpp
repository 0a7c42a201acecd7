/*
 * Turns one polled key per call into window state or command tokens, then decides when the picture
 * is shown again. take_window_input goes first in a pass, because it resets and sets the
 * screenshot request that window_show_due and show_window read later. Timed messages are kept as
 * deadlines on the caller's clock, which fill_window_view compares with now to fill the view.
 */
#include "display/window_control.h"

#include <opencv2/highgui.hpp>

#include "diag/paths.h"

namespace {

const double show_interval = 1.0 / 60.0;
// How long the panel names a screenshot just written.
const double notice_seconds = 2.0;
// K shows the presenter's keyed address for a while; the log has it too.
const double key_address_seconds = 20.0;

}  // namespace

void init_window_control(WindowControl& control, bool full_screen) {
    control = WindowControl{};
    control.full_screen = full_screen;
}

bool take_window_input(WindowControl& control, OperatorWindow& window, const KeyContext& context,
                       double now, std::vector<std::string>& tokens) {
    // Besides reading a key, this runs the toolkit's event handling, so mouse callbacks can add
    // tokens here, before they are taken below; -1 means no key.
    const int key = cv::waitKeyEx(1);
    control.screenshot_requested = false;
    switch (key_action(key, control.full_screen)) {
        case KeyAction::quit: return false;
        case KeyAction::leave_full_screen:
            control.full_screen = false;
            set_full_screen(false);
            break;
        case KeyAction::toggle_full_screen:
            control.full_screen = !control.full_screen;
            set_full_screen(control.full_screen);
            break;
        case KeyAction::screenshot: control.screenshot_requested = true; break;
        case KeyAction::show_key_address: control.key_address_until = now + key_address_seconds; break;
        case KeyAction::none: break;
    }
    append_key_tokens(control.held_step, key, context, now, tokens);
    take_window_tokens(window, tokens);
    return true;
}

void note_new_picture(WindowControl& control) { control.picture_pending = true; }

void fill_window_view(WindowControl& control, double now, LoopView& view) {
    if (now >= control.notice_until) control.notice.clear();
    view.notice = control.notice;
    view.key_shown = now < control.key_address_until;
}

bool window_show_due(const WindowControl& control, double now, bool force) {
    return control.screenshot_requested || force || now - control.last_show >= show_interval;
}

void show_window(WindowControl& control, OperatorWindow& window, const cv::Mat& picture,
                 const LoopView& view, double now) {
    // last_show moves only on a real show, so after an idle spell the next change is due at once.
    if (draw_canvas(window, picture, control.picture_pending, view)) {
        control.last_show = now;
        control.picture_pending = false;
    }
    if (!control.screenshot_requested) return;
    const std::string path = take_screenshot(window, "screenshot: %s");
    // Set after the drawing, so this screenshot lacks its own notice; written at 10.0, it stays
    // until 12.0.
    control.notice = "saved " + file_name_of(path);
    control.notice_until = now + notice_seconds;
}
