// The window across the control loop's iterations: its keys read and acted
// on (full screen, quit, screenshot, the keyed address) or handed on as
// tokens with the mouse's, when it is shown again, and the notices it shows
// for a while. Main thread only, like every window call.
#ifndef DISPLAY_WINDOW_CONTROL_H
#define DISPLAY_WINDOW_CONTROL_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/loop_view.h"
#include "display/held_step.h"
#include "display/window.h"
#include "display/window_keys.h"

struct WindowControl {
    bool full_screen = false;
    HeldStep held_step;
    // A picture not yet shown, and the last show: the window is shown at most
    // 60 times a second, while keys are still polled every iteration.
    bool picture_pending = true;
    double last_show = 0.0;
    bool screenshot_requested = false;  // key S, this iteration
    std::string notice;                 // the screenshot just written, until notice_until
    double notice_until = 0.0;
    double key_address_until = 0.0;     // key K shows the keyed address until then
};

void init_window_control(WindowControl& control, bool full_screen);

// Reads this iteration's key, acts on the window's own keys and appends the
// key's and the mouse's tokens, oldest first. False when the key ends the run.
bool take_window_input(WindowControl& control, OperatorWindow& window, const KeyContext& context,
                       double now, std::vector<std::string>& tokens);

// A new picture (or a new part of it) waits to be shown.
void note_new_picture(WindowControl& control);

// The view's fields that the window itself decides: the notice and the keyed address.
void fill_window_view(WindowControl& control, double now, LoopView& view);

// Whether the window is to be shown now: when its cadence is due, and at
// once for a screenshot or when forced (the run's last picture).
bool window_show_due(const WindowControl& control, double now, bool force);

// Shows the picture with the view where anything changed (draw_canvas), then
// writes the screenshot that key S asked for, which the notice names.
void show_window(WindowControl& control, OperatorWindow& window, const cv::Mat& picture,
                 const LoopView& view, double now);

#endif
