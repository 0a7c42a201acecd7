#include "display/window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "diag/run_log.h"
#include "diag/stamped_file.h"
#include "display/overlays.h"
#include "display/panel.h"
#include "display/text.h"
#include "platform/files.h"
#include "platform/window_backend.h"

const cv::Rect picture_area(20, 20, 1000, 750);

namespace {

const char* const window_title = "VIRELUX TQ-3 - tablet record and play";
const cv::Scalar background(24, 24, 24);
const cv::Scalar dim(150, 150, 150);
constexpr TextStyle message_text{1.2, 2};

void render_picture_area(OperatorWindow& window, const cv::Mat& processed_picture,
                         const LoopView& view) {
    cv::Mat area = window.canvas(picture_area);
    if (!processed_picture.empty()) {
        cv::resize(processed_picture, window.resized_picture, picture_area.size(), 0, 0,
                   cv::INTER_LINEAR);
        // The one colour conversion, straight into the canvas's own layout.
        const bool grey = window.resized_picture.channels() == 1;
        const int code = window.canvas.channels() == 4 ? (grey ? cv::COLOR_GRAY2BGRA : cv::COLOR_BGR2BGRA)
                                                       : (grey ? cv::COLOR_GRAY2BGR : -1);
        if (code >= 0) {
            cv::cvtColor(window.resized_picture, area, code);
        } else {
            window.resized_picture.copyTo(area);
        }
    } else {
        area.setTo(cv::Scalar(50, 50, 50));
        draw_text(window.canvas, view.camera_ok ? "waiting for image..." : "TQ-3 is not connected",
                  picture_area.x + 300, picture_area.y + 380, message_text, dim);
        if (!view.camera_ok) {
            draw_text(window.canvas, "Connect the camera, then restart the program.",
                      picture_area.x + 300, picture_area.y + 430, small_text, dim);
        }
    }
    if (view.mode == Mode::playback) {
        draw_time_band(area, view);
        draw_replay_cue(area, view);
    }
    if (view.mode == Mode::recording) draw_rec_label(area);
}

void render_around_picture(cv::Mat& canvas) {
    canvas(cv::Rect(0, 0, canvas.cols, picture_area.y)).setTo(background);
    canvas(cv::Rect(0, picture_area.y, picture_area.x, canvas.rows - picture_area.y)).setTo(background);
    canvas(cv::Rect(picture_area.br().x, picture_area.y, canvas.cols - picture_area.br().x,
                    canvas.rows - picture_area.y)).setTo(background);
    canvas(cv::Rect(picture_area.x, picture_area.br().y, picture_area.width,
                    canvas.rows - picture_area.br().y)).setTo(background);
}

// The canvas's rectangle r where it lies in the window's image.
cv::Rect fitted_rect(const OperatorWindow& window, const cv::Rect& r) {
    const double sx = static_cast<double>(window.fitted.width) / window.canvas.cols;
    const double sy = static_cast<double>(window.fitted.height) / window.canvas.rows;
    const int x0 = window.fitted.x + static_cast<int>(std::floor(r.x * sx));
    const int y0 = window.fitted.y + static_cast<int>(std::floor(r.y * sy));
    const int x1 = window.fitted.x + static_cast<int>(std::ceil(r.br().x * sx));
    const int y1 = window.fitted.y + static_cast<int>(std::ceil(r.br().y * sy));
    return cv::Rect(x0, y0, x1 - x0, y1 - y0) & window.fitted;
}

void scale_into(const cv::Mat& from, cv::Mat& to) {
    const bool smaller = to.cols < from.cols;
    cv::resize(from, to, to.size(), 0, 0, smaller ? cv::INTER_AREA : cv::INTER_LINEAR);
}

// Shows the canvas scaled to fit the window's image area, with black bars
// where the aspect ratios differ, instead of the toolkit's stretching or its
// light grey margins; repaints only what changed where the platform lets us.
void show_canvas(OperatorWindow& window, const cv::Size& size, CanvasChange change) {
    const cv::Mat& canvas = window.canvas;
    const cv::Mat* image = &canvas;
    cv::Rect dirty = change == CanvasChange::picture ? picture_area : cv::Rect(cv::Point(), canvas.size());
    cv::Mat next;  // a new letterbox; the old one stays valid until shown
    if (size.width <= 0 || size.height <= 0 || size == canvas.size()) {
        window.fitted = cv::Rect(cv::Point(), canvas.size());
    } else {
        const double scale = std::min(static_cast<double>(size.width) / canvas.cols,
                                      static_cast<double>(size.height) / canvas.rows);
        const cv::Size inner(std::max(1, static_cast<int>(canvas.cols * scale)),
                             std::max(1, static_cast<int>(canvas.rows * scale)));
        const cv::Rect fitted((size.width - inner.width) / 2, (size.height - inner.height) / 2,
                              inner.width, inner.height);
        if (window.shown.size() != size || window.shown.type() != canvas.type() || fitted != window.fitted) {
            next.create(size, canvas.type());
            next.setTo(cv::Scalar(0, 0, 0, 0));
            window.fitted = fitted;
            cv::Mat inside = next(fitted);
            scale_into(canvas, inside);
            image = &next;
            dirty = cv::Rect(cv::Point(), size);
        } else {
            const cv::Rect target = fitted_rect(window, dirty);
            cv::Mat inside = window.shown(target);
            scale_into(canvas(dirty), inside);
            image = &window.shown;
            dirty = target;
        }
    }
    if (!present_pixels(window_title, image->data, image->cols, image->rows, static_cast<int>(image->step),
                        dirty.x, dirty.y, dirty.width, dirty.height)) {
        cv::imshow(window_title, *image);
        window.toolkit_image = image->size();
    }
    if (!next.empty()) window.shown = next;
}

std::string key_of(const LoopView& v) { return v.control_key ? *v.control_key : std::string(); }

// True when the two would draw the same canvas apart from the picture; the
// fields only the state document has do not count.
bool same_panel(const LoopView& a, const LoopView& b) {
    return a.camera_ok == b.camera_ok && a.mode == b.mode && a.playing == b.playing &&
           a.t == b.t && a.k == b.k && a.n == b.n &&
           std::strcmp(a.speed_label, b.speed_label) == 0 && a.direction == b.direction &&
           a.bounce == b.bounce && a.in_ms == b.in_ms && a.out_ms == b.out_ms &&
           a.auto_state == b.auto_state && a.addresses == b.addresses && a.port == b.port &&
           a.port_busy == b.port_busy && a.viewer_count == b.viewer_count &&
           a.clip_start_ms == b.clip_start_ms && a.clip_length_ms == b.clip_length_ms &&
           a.trigger_ms == b.trigger_ms && a.notice == b.notice && key_of(a) == key_of(b) &&
           a.key_shown == b.key_shown && a.save_line == b.save_line &&
           a.clip_page_url == b.clip_page_url;
}

void on_mouse(int event, int x, int y, int flags, void* user) {
    OperatorWindow& window = *static_cast<OperatorWindow*>(user);
    if (!window.drawn) return;
    std::string token = mouse_token(window.mouse, window.drawn_view, canvas_point(window, x, y), event, flags);
    if (!token.empty()) window.tokens.push_back(std::move(token));
}

}  // namespace

void init_operator_window(OperatorWindow& window, int pixel_bytes) {
    window.canvas = cv::Mat(canvas_height, canvas_width, pixel_bytes == 4 ? CV_8UC4 : CV_8UC3, background);
    window.fitted = cv::Rect(0, 0, canvas_width, canvas_height);
    window.toolkit_image = window.canvas.size();
}

void create_window(OperatorWindow& window, bool fullscreen) {
    cv::namedWindow(window_title, backend_window_flags());
    backend_window_made(window_title);
    init_operator_window(window, backend_pixel_bytes());
    // The canvas's size, or less where the screen is smaller (a 1366 x 768
    // laptop): the whole canvas on the screen, letterboxed as in any size.
    cv::Size first(canvas_width, canvas_height);
    ScreenRect area;
    const bool fits = window_content_area(area);
    if (fits) {
        const double scale = std::min({1.0, static_cast<double>(area.width) / canvas_width,
                                       static_cast<double>(area.height) / canvas_height});
        first = cv::Size(static_cast<int>(canvas_width * scale), static_cast<int>(canvas_height * scale));
    }
    cv::resizeWindow(window_title, first.width, first.height);
    if (fits) {
        cv::moveWindow(window_title, area.x + (area.width - first.width) / 2,
                       area.y + (area.height - first.height) / 2);
    }
    // One picture of the canvas's size through the toolkit itself: its mouse
    // points are in that picture's pixels, stretched over the window, also
    // where the platform shows the canvas by its own way afterwards.
    const cv::Mat blank(canvas_height, canvas_width, CV_8UC3, background);
    cv::imshow(window_title, blank);
    window.toolkit_image = blank.size();
    cv::setMouseCallback(window_title, on_mouse, &window);
    if (fullscreen) set_full_screen(true);
}

void set_full_screen(bool on) {
    cv::setWindowProperty(window_title, cv::WND_PROP_FULLSCREEN,
                          on ? cv::WINDOW_FULLSCREEN : cv::WINDOW_NORMAL);
}

void render_canvas(OperatorWindow& window, const cv::Mat& processed_picture,
                   const LoopView& view) {
    render_around_picture(window.canvas);
    render_picture_area(window, processed_picture, view);
    draw_panel(window.canvas, view);
    window.drawn_view = view;
    window.drawn = true;
}

CanvasChange update_canvas(OperatorWindow& window, const cv::Mat& processed_picture,
                           bool new_picture, const LoopView& view) {
    if (!window.drawn || !same_panel(view, window.drawn_view)) {
        render_canvas(window, processed_picture, view);
        return CanvasChange::all;
    }
    // The picture area depends on nothing else that changed.
    if (!new_picture) return CanvasChange::none;
    render_picture_area(window, processed_picture, view);
    return CanvasChange::picture;
}

bool draw_canvas(OperatorWindow& window, const cv::Mat& processed_picture, bool new_picture,
                 const LoopView& view) {
    // Showing into a window the user has just closed would open it anew and
    // the run could never end by closing it; the loop ends this iteration.
    if (window_closed()) return false;
    const cv::Size size = cv::getWindowImageRect(window_title).size();
    CanvasChange change = update_canvas(window, processed_picture, new_picture, view);
    if (size != window.window_size) change = CanvasChange::all;
    if (change == CanvasChange::none) return false;
    window.window_size = size;
    show_canvas(window, size, change);
    return true;
}

cv::Point canvas_point(const OperatorWindow& window, int x, int y) {
    // From the toolkit's picture, stretched over the window, to the window's
    // pixels, then into the letterboxed canvas.
    const cv::Size view = window.window_size.width > 0 ? window.window_size : window.canvas.size();
    const double wx = static_cast<double>(x) * view.width / std::max(window.toolkit_image.width, 1);
    const double wy = static_cast<double>(y) * view.height / std::max(window.toolkit_image.height, 1);
    const cv::Rect& f = window.fitted;
    return cv::Point(static_cast<int>(std::floor((wx - f.x) * window.canvas.cols / std::max(f.width, 1))),
                     static_cast<int>(std::floor((wy - f.y) * window.canvas.rows / std::max(f.height, 1))));
}

void take_window_tokens(OperatorWindow& window, std::vector<std::string>& out) {
    for (std::string& token : window.tokens) out.push_back(std::move(token));
    window.tokens.clear();
}

void canvas_bgr(const OperatorWindow& window, cv::Mat& out) {
    if (window.canvas.channels() == 4) {
        cv::cvtColor(window.canvas, out, cv::COLOR_BGRA2BGR);
    } else {
        window.canvas.copyTo(out);
    }
}

std::string take_screenshot(const OperatorWindow& window, const char* format) {
    // The name is taken as a new empty file first, so that a second shot in
    // the same second gets a name of its own instead of replacing the first.
    bool reserved = false;
    const std::string path = create_stamped_file("shot_", ".png", create_empty_file, &reserved);
    cv::Mat bgr;
    canvas_bgr(window, bgr);
    // A failed write is not reported; the line still names the file.
    if (!cv::imwrite(path, bgr) && reserved) remove_file(path);
    log_line(format, path.c_str());
    return path;
}

bool window_closed() { return cv::getWindowProperty(window_title, cv::WND_PROP_VISIBLE) < 1.0; }
