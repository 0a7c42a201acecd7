#include "display/window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "diag/run_log.h"
#include "diag/stamped_file.h"
#include "display/overlays.h"
#include "display/qr_code.h"
#include "platform/files.h"
#include "platform/window_backend.h"

namespace {

const char* const window_title = "VIRELUX TQ-3 - tablet record and play";
const cv::Rect picture_area(20, 20, 1000, 750);
const cv::Scalar background(24, 24, 24);
const cv::Scalar light(235, 235, 235);
const cv::Scalar mid(180, 180, 180);
const cv::Scalar dim(150, 150, 150);
// The QR code's address line sits under the code; both stay above the
// picture area's bottom so the help line keeps its own row.
const int qr_text_gap = 24;
const int qr_lowest_baseline = 760;

const char* const help_line =
    "Space: record / play   1-5: speed   <- ->: 1 ms   L: live   S: screenshot   "
    "F / F11: full screen   Esc: leave full screen / quit   Q: quit";

void text(cv::Mat& canvas, const std::string& s, int x, int y, double scale,
          const cv::Scalar& colour, int thickness) {
    cv::putText(canvas, s, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, scale, colour, thickness,
                cv::LINE_AA, false);
}

const char* mode_label(const LoopView& v) {
    switch (v.mode) {
        case Mode::recording: return "REC";
        case Mode::playback: return v.playing ? "PLAY" : "PAUSE";
        case Mode::live: break;
    }
    return v.camera_ok ? "LIVE" : "NO CAMERA";
}

void render_picture_area(OperatorWindow& window, const cv::Mat& processed_picture,
                         const LoopView& view) {
    cv::Mat& canvas = window.canvas;
    if (!processed_picture.empty()) {
        cv::resize(processed_picture, window.resized_picture, picture_area.size(), 0, 0,
                   cv::INTER_LINEAR);
        cv::Mat area = canvas(picture_area);
        cv::cvtColor(window.resized_picture, area, cv::COLOR_GRAY2BGR);  // in place, no copy
    } else {
        cv::rectangle(canvas, picture_area, cv::Scalar(50, 50, 50), cv::FILLED, cv::LINE_8);
        text(canvas, view.camera_ok ? "waiting for image..." : "TQ-3 is not connected",
             picture_area.x + 300, picture_area.y + 380, 1.2, dim, 2);
        if (!view.camera_ok) {
            text(canvas, "Connect the camera, then restart the program.", picture_area.x + 300,
                 picture_area.y + 430, 0.7, dim, 2);
        }
    }
    if (view.mode == Mode::playback) draw_replay_cue(canvas, view);
}

void render_panel(OperatorWindow& window, const LoopView& view) {
    cv::Mat& canvas = window.canvas;
    // Everything around the picture area.
    canvas(cv::Rect(0, 0, canvas.cols, picture_area.y)).setTo(background);
    canvas(cv::Rect(0, picture_area.y, picture_area.x, canvas.rows - picture_area.y)).setTo(background);
    canvas(cv::Rect(picture_area.br().x, picture_area.y, canvas.cols - picture_area.br().x,
                    canvas.rows - picture_area.y)).setTo(background);
    canvas(cv::Rect(picture_area.x, picture_area.br().y, picture_area.width,
                    canvas.rows - picture_area.br().y)).setTo(background);

    char line[64];
    text(canvas, "VIRELUX TQ-3", panel_x, 70, 1.1, cv::Scalar(255, 200, 60), 2);
    text(canvas, mode_label(view), panel_x, 130, 1.6,
         view.mode == Mode::recording ? cv::Scalar(60, 60, 255) : light, 3);
    if (view.mode == Mode::playback) {
        std::snprintf(line, sizeof line, "t = %d ms", view.t);
        text(canvas, line, panel_x, 190, 1.0, light, 2);
        std::snprintf(line, sizeof line, "%+d ms from the request", view.t - view.trigger_ms);
        text(canvas, line, panel_x, 226, 0.7, mid, 2);
        std::snprintf(line, sizeof line, "frame %d / %d", view.k, view.n);
        text(canvas, line, panel_x, 262, 0.8, mid, 2);
        std::snprintf(line, sizeof line, "speed %s", view.speed_label);
        text(canvas, line, panel_x, 298, 0.8, mid, 2);
        draw_timeline_strip(canvas, view);
    }
    if (!view.notice.empty()) {
        text(canvas, view.notice, panel_x, 32, 0.55, cv::Scalar(120, 220, 120), 2);
    }
    text(canvas, "Tablet (Chrome):", panel_x, 420, 0.75, mid, 2);
    int count = 0;
    std::string first_address;
    const bool keyed = view.control_key && !view.control_key->empty();
    if (view.addresses) {
        for (const std::string& address : *view.addresses) {
            std::snprintf(line, sizeof line, "http://%s:%d/", address.c_str(), view.port);
            text(canvas, line, panel_x, 454 + 30 * count, 0.7, light, 2);
            if (count == 0) first_address = line;
            ++count;
            if (keyed) {
                // The whole address does not fit the panel's width on one line.
                std::snprintf(line, sizeof line, "?k=%s", view.control_key->c_str());
                text(canvas, line, panel_x + 20, 454 + 30 * count, 0.6, light, 2);
                if (count == 1) first_address += line;
                ++count;
            }
        }
    }
    const int viewers_y = 464 + 30 * count;
    std::snprintf(line, sizeof line, "tablet viewers: %d", view.viewer_count);
    text(canvas, line, panel_x, viewers_y, 0.7, mid, 2);
    if (!view.save_line.empty()) {
        text(canvas, view.save_line, panel_x, viewers_y + 30, 0.7, light, 2);
    }
    // For a while after a save, the saved clip's player page instead of the
    // tablet address, for a visitor's phone.
    const bool clip_qr = !view.clip_page_url.empty();
    const std::string qr_text = clip_qr ? view.clip_page_url : first_address;
    if (!qr_text.empty()) {
        const int top = viewers_y + (view.save_line.empty() ? 22 : 52);
        const cv::Rect area(panel_x, top, canvas.cols - panel_x - 10,
                            qr_lowest_baseline - qr_text_gap - top);
        const cv::Rect drawn = draw_qr_code(canvas, qr_text, area);
        const std::string caption = clip_qr ? "this clip on your phone" : first_address;
        if (!drawn.empty()) text(canvas, caption, panel_x, drawn.br().y + qr_text_gap, 0.6, mid, 2);
    }
    text(canvas, help_line, 20, 790, 0.55, dim, 1);
}

// Shows the canvas scaled to fit the window's image area, with black bars
// where the aspect ratios differ, instead of the toolkit's stretching or its
// light grey margins.
void show_canvas(OperatorWindow& window, const cv::Size& size) {
    const cv::Mat& canvas = window.canvas;
    if (size.width <= 0 || size.height <= 0 || size == canvas.size()) {
        cv::imshow(window_title, canvas);
        return;
    }
    const double scale = std::min(static_cast<double>(size.width) / canvas.cols,
                                  static_cast<double>(size.height) / canvas.rows);
    const cv::Size fitted(std::max(1, static_cast<int>(canvas.cols * scale)),
                          std::max(1, static_cast<int>(canvas.rows * scale)));
    if (window.shown.size() != size) window.shown.create(size, CV_8UC3);
    window.shown.setTo(cv::Scalar(0, 0, 0));
    cv::Mat inner = window.shown(cv::Rect((size.width - fitted.width) / 2,
                                          (size.height - fitted.height) / 2, fitted.width,
                                          fitted.height));
    cv::resize(canvas, inner, fitted, 0, 0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::imshow(window_title, window.shown);
}

std::string key_of(const LoopView& v) { return v.control_key ? *v.control_key : std::string(); }

// True when the two would draw the same canvas apart from the picture; the
// fields only the state document has do not count.
bool same_panel(const LoopView& a, const LoopView& b) {
    return a.camera_ok == b.camera_ok && a.mode == b.mode && a.playing == b.playing &&
           a.t == b.t && a.k == b.k && a.n == b.n &&
           std::strcmp(a.speed_label, b.speed_label) == 0 && a.addresses == b.addresses &&
           a.port == b.port && a.viewer_count == b.viewer_count &&
           a.clip_start_ms == b.clip_start_ms && a.clip_length_ms == b.clip_length_ms &&
           a.trigger_ms == b.trigger_ms && a.notice == b.notice &&
           key_of(a) == key_of(b) && a.save_line == b.save_line &&
           a.clip_page_url == b.clip_page_url;
}

}  // namespace

void init_operator_window(OperatorWindow& window) {
    window.canvas = cv::Mat(canvas_height, canvas_width, CV_8UC3, background);
}

void create_window(bool fullscreen) {
    cv::namedWindow(window_title, backend_window_flags());
    cv::resizeWindow(window_title, canvas_width, canvas_height);
    if (fullscreen) set_full_screen(true);
}

void set_full_screen(bool on) {
    cv::setWindowProperty(window_title, cv::WND_PROP_FULLSCREEN,
                          on ? cv::WINDOW_FULLSCREEN : cv::WINDOW_NORMAL);
}

void render_canvas(OperatorWindow& window, const cv::Mat& processed_picture,
                   const LoopView& view) {
    render_picture_area(window, processed_picture, view);
    render_panel(window, view);
    window.drawn_view = view;
    window.drawn = true;
}

bool update_canvas(OperatorWindow& window, const cv::Mat& processed_picture, bool new_picture,
                   const LoopView& view) {
    if (!window.drawn || !same_panel(view, window.drawn_view)) {
        render_canvas(window, processed_picture, view);
        return true;
    }
    // The picture area depends on nothing else that changed.
    if (new_picture) render_picture_area(window, processed_picture, view);
    return new_picture;
}

bool draw_canvas(OperatorWindow& window, const cv::Mat& processed_picture, bool new_picture,
                 const LoopView& view) {
    // Showing into a window the user has just closed would open it anew and
    // the run could never end by closing it; the loop ends this iteration.
    if (window_closed()) return false;
    const cv::Size size = cv::getWindowImageRect(window_title).size();
    const bool changed = update_canvas(window, processed_picture, new_picture, view);
    if (!changed && size == window.window_size) return false;
    window.window_size = size;
    show_canvas(window, size);
    return true;
}

std::string take_screenshot(const OperatorWindow& window, const char* format) {
    // The name is taken as a new empty file first, so that a second shot in
    // the same second gets a name of its own instead of replacing the first.
    bool reserved = false;
    const std::string path = create_stamped_file("shot_", ".png", create_empty_file, &reserved);
    // A failed write is not reported; the line still names the file.
    if (!cv::imwrite(path, window.canvas) && reserved) remove_file(path);
    log_line(format, path.c_str());
    return path;
}

bool window_closed() { return cv::getWindowProperty(window_title, cv::WND_PROP_VISIBLE) < 1.0; }
