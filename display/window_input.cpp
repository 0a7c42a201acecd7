#include "display/window_input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/highgui.hpp>

#include "display/canvas_layout.h"
#include "display/timeline_strip.h"

namespace {

const int largest_zoom = 4;

// The part of the camera picture that the picture area shows.
struct Crop {
    double left, top, width, height;
};

Crop crop_of(const LoopView& v) { return Crop{1.0 * v.zoom_x, 1.0 * v.zoom_y, 1.0 * v.zoom_width, 1.0 * v.zoom_height}; }

std::string wheel_token(const LoopView& view, const cv::Point& canvas_point, int delta) {
    if (!view.camera_ok || delta == 0 || view.zoom_width <= 0 || view.zoom_height <= 0) return "";
    if (!picture_area.contains(canvas_point)) return "";
    const int zoom = std::max(view.zoom, 1);
    const int next = delta > 0 ? std::min(zoom * 2, largest_zoom) : std::max(zoom / 2, 1);
    if (next == zoom) return "";
    if (next == 1) return "zoom1";
    // The camera point under the pointer stays under it: the new centre lies
    // on the line from the pointer to the old centre, nearer by the zoom's
    // ratio.
    const Crop c = crop_of(view);
    const double px = c.left + (canvas_point.x - picture_area.x + 0.5) * c.width / picture_area.width;
    const double py = c.top + (canvas_point.y - picture_area.y + 0.5) * c.height / picture_area.height;
    const double ratio = static_cast<double>(zoom) / next;
    const double cx = px + (c.left + c.width / 2 - px) * ratio;
    const double cy = py + (c.top + c.height / 2 - py) * ratio;
    // The whole picture is the shown part times the zoom.
    const int x = std::clamp(static_cast<int>(std::lround(cx)), 0, view.zoom_width * zoom - 1);
    const int y = std::clamp(static_cast<int>(std::lround(cy)), 0, view.zoom_height * zoom - 1);
    char token[48];
    std::snprintf(token, sizeof token, "zoom%dat%dx%d", next, x, y);
    return token;
}

std::string seek_token(MouseState& mouse, const LoopView& view, int x) {
    const int ms = strip_ms(view, x);
    if (ms == mouse.last_seek) return "";
    mouse.last_seek = ms;
    return "seek" + std::to_string(ms);
}

}  // namespace

std::string mouse_token(MouseState& mouse, const LoopView& view, const cv::Point& canvas_point,
                        int event, int flags) {
    const bool on_clip = view.mode == Mode::playback && view.clip_length_ms > 0;
    switch (event) {
        case cv::EVENT_MOUSEWHEEL:
            return wheel_token(view, canvas_point, cv::getMouseWheelDelta(flags));
        case cv::EVENT_LBUTTONDOWN:
            mouse.dragging = on_clip && timeline_click_area.contains(canvas_point);
            mouse.last_seek = -1;
            return mouse.dragging ? seek_token(mouse, view, canvas_point.x) : "";
        case cv::EVENT_MOUSEMOVE:
            // Released outside the window: the toolkit never said so.
            if (!(flags & cv::EVENT_FLAG_LBUTTON)) mouse.dragging = false;
            return mouse.dragging && on_clip ? seek_token(mouse, view, canvas_point.x) : "";
        case cv::EVENT_LBUTTONUP:
            mouse.dragging = false;
            return "";
        default:
            return "";
    }
}
