// The mouse in the window, turned into the command tokens that the control
// loop takes with the key's: a click or a drag on the timeline strip seeks,
// the wheel over the picture zooms at the pointer. The toolkit calls the
// mouse callback on the main thread while the loop polls its keys, so the
// tokens wait in the window until the loop takes them; no lock.
#ifndef DISPLAY_WINDOW_INPUT_H
#define DISPLAY_WINDOW_INPUT_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/loop_view.h"

// What the mouse is doing across callbacks.
struct MouseState {
    bool dragging = false;  // pressed on the strip and not yet released
    int last_seek = -1;     // the ms of the last seek token of this drag
};

// One mouse event at a canvas point, with the toolkit's event and flags
// (cv::MouseEventTypes, cv::MouseEventFlags); the token it makes in the
// view drawn now, or empty.
std::string mouse_token(MouseState& mouse, const LoopView& view, const cv::Point& canvas_point,
                        int event, int flags);

#endif
