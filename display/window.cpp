#include "display/window.h"

#include <algorithm>
#include <cmath>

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

namespace {

const char* const window_title = "VIRELUX TQ-3 - tablet record and play";
const cv::Scalar background(24, 24, 24);
const cv::Scalar dim(150, 150, 150);
constexpr TextStyle message_text{1.2, 2};

// Draws the picture (or the message without one) and what goes over it into
// a picture area at any scale: the canvas's own, or the window's when the
// window shows the canvas larger or smaller.
void render_picture(cv::Mat& area, cv::Mat& resized, const cv::Mat& picture, const LoopView& view) {
    if (!picture.empty()) {
        cv::resize(picture, resized, area.size(), 0, 0, cv::INTER_LINEAR);
        // The one colour conversion, straight into the canvas's own layout.
        const bool grey = resized.channels() == 1;
        const int code = area.channels() == 4 ? (grey ? cv::COLOR_GRAY2BGRA : cv::COLOR_BGR2BGRA)
                                              : (grey ? cv::COLOR_GRAY2BGR : -1);
        if (code >= 0) {
            cv::cvtColor(resized, area, code);
        } else {
            resized.copyTo(area);
        }
    } else {
        area.setTo(cv::Scalar(50, 50, 50));
        const double f = static_cast<double>(area.rows) / picture_area.height;
        auto at = [f](int v) { return static_cast<int>(std::lround(v * f)); };
        draw_text(area, view.camera_ok ? "waiting for image..." : "TQ-3 is not connected", at(300),
                  at(380), TextStyle{message_text.scale * f, message_text.thickness}, dim);
        if (!view.camera_ok) {
            draw_text(area, "Connect the camera, then restart the program.", at(300), at(430),
                      TextStyle{small_text.scale * f, small_text.thickness}, dim);
        }
    }
    if (view.mode == Mode::playback) {
        draw_time_band(area, view);
        draw_replay_cue(area, view);
    }
    if (view.mode == Mode::recording) draw_rec_label(area);
}

void render_picture_area(OperatorWindow& window, const cv::Mat& picture, const LoopView& view) {
    cv::Mat area = window.canvas(picture_area);
    render_picture(area, window.resized_picture, picture, view);
    window.last_picture = picture;
    window.canvas_picture_stale = false;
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

// The canvas's rectangles that a change redrew.
std::vector<cv::Rect> dirty_rects(CanvasChange change, const cv::Size& canvas) {
    switch (change) {
        case CanvasChange::none: return {};
        case CanvasChange::picture: return {picture_area};
        case CanvasChange::top: return {picture_area, panel_top};
        case CanvasChange::all: break;
    }
    return {cv::Rect(cv::Point(), canvas)};
}

// Shows the canvas scaled to fit the window's image area, with black bars
// where the aspect ratios differ, instead of the toolkit's stretching or its
// light grey margins; repaints only what changed where the platform lets us.
void show_canvas(OperatorWindow& window, const cv::Size& size, CanvasChange change) {
    const cv::Mat& canvas = window.canvas;
    const cv::Mat* image = &canvas;
    std::vector<cv::Rect> dirty = dirty_rects(change, canvas.size());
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
            dirty = {cv::Rect(cv::Point(), size)};
        } else {
            // The picture straight at the window's scale (the canvas's picture
            // area is brought up to date only when something needs it);
            // anything else scaled from the canvas.
            for (cv::Rect& r : dirty) {
                const cv::Rect target = fitted_rect(window, r);
                cv::Mat inside = window.shown(target);
                if (r == picture_area && change != CanvasChange::all) {
                    render_picture(inside, window.shown_resized, window.last_picture, window.drawn_view);
                } else {
                    scale_into(canvas(r), inside);
                }
                r = target;
            }
            image = &window.shown;
        }
    }
    bool presented = true;
    for (const cv::Rect& r : dirty) {
        presented = present_pixels(window_title, image->data, image->cols, image->rows,
                                   static_cast<int>(image->step), r.x, r.y, r.width, r.height);
        if (!presented) break;
    }
    if (!presented) {
        cv::imshow(window_title, *image);
        window.toolkit_image = image->size();
    }
    if (!next.empty()) window.shown = next;
}

void on_mouse(int event, int x, int y, int flags, void* user) {
    OperatorWindow& window = *static_cast<OperatorWindow*>(user);
    if (!window.drawn) return;
    std::string token = mouse_token(window.mouse, window.drawn_view, canvas_point(window, x, y), event, flags);
    if (!token.empty()) window.tokens.push_back(std::move(token));
}

// create_window; the toolkit throws where it cannot make the window.
void make_window(OperatorWindow& window, bool fullscreen) {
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

}  // namespace

void init_operator_window(OperatorWindow& window, int pixel_bytes) {
    window.canvas = cv::Mat(canvas_height, canvas_width, pixel_bytes == 4 ? CV_8UC4 : CV_8UC3, background);
    window.fitted = cv::Rect(0, 0, canvas_width, canvas_height);
    window.toolkit_image = window.canvas.size();
}

bool create_window(OperatorWindow& window, bool fullscreen) {
    // The toolkit reports a window it cannot make with its own exception:
    // the one error caught here, so that the run ends with the no-display
    // line instead of a crash dump.
    try {
        make_window(window, fullscreen);
    } catch (const cv::Exception&) {
        return false;
    }
    return true;
}

void close_window() { cv::destroyAllWindows(); }

void set_full_screen(bool on) {
    cv::setWindowProperty(window_title, cv::WND_PROP_FULLSCREEN,
                          on ? cv::WINDOW_FULLSCREEN : cv::WINDOW_NORMAL);
}

void render_canvas(OperatorWindow& window, const cv::Mat& processed_picture,
                   const LoopView& view) {
    render_around_picture(window.canvas);
    render_picture_area(window, processed_picture, view);
    draw_panel_top(window.canvas, view);
    draw_panel_rest(window.canvas, view);
    window.drawn_view = view;
    window.drawn = true;
}

namespace {

// update_canvas; with picture_to_canvas false the picture itself is left
// for show_canvas to draw at the window's scale, except in a full drawing.
CanvasChange update_parts(OperatorWindow& window, const cv::Mat& picture, bool new_picture,
                          const LoopView& view, bool picture_to_canvas) {
    const ViewChange view_changed = window.drawn ? view_change(window.drawn_view, view) : ViewChange::all;
    if (view_changed == ViewChange::all) {
        render_canvas(window, picture, view);
        return CanvasChange::all;
    }
    CanvasChange change = CanvasChange::none;
    if (view_changed == ViewChange::top) {
        window.canvas(panel_top).setTo(background);
        draw_panel_top(window.canvas, view);
        change = CanvasChange::top;
    } else if (new_picture) {
        change = CanvasChange::picture;
    }
    if (change == CanvasChange::none) return change;
    // The mouse maps its points through the view drawn last (the zoom's
    // part of the picture changes no panel).
    window.drawn_view = view;
    if (picture_to_canvas) {
        render_picture_area(window, picture, view);
    } else {
        window.last_picture = picture;
        window.canvas_picture_stale = true;
    }
    return change;
}

void refresh_canvas_picture(OperatorWindow& window) {
    if (window.canvas_picture_stale) render_picture_area(window, window.last_picture, window.drawn_view);
}

}  // namespace

CanvasChange update_canvas(OperatorWindow& window, const cv::Mat& processed_picture,
                           bool new_picture, const LoopView& view) {
    return update_parts(window, processed_picture, new_picture, view, true);
}

bool draw_canvas(OperatorWindow& window, const cv::Mat& processed_picture, bool new_picture,
                 const LoopView& view) {
    // Showing into a window the user has just closed would open it anew and
    // the run could never end by closing it; the loop ends this iteration.
    if (window_closed()) return false;
    const cv::Size size = cv::getWindowImageRect(window_title).size();
    const bool scaled = size.width > 0 && size.height > 0 && size != window.canvas.size();
    CanvasChange change = update_parts(window, processed_picture, new_picture, view, !scaled);
    if (size != window.window_size) {
        // A new letterbox is scaled from the whole canvas.
        refresh_canvas_picture(window);
        change = CanvasChange::all;
    }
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

std::string take_screenshot(OperatorWindow& window, const char* format) {
    // The name is taken as a new empty file first, so that a second shot in
    // the same second gets a name of its own instead of replacing the first.
    bool reserved = false;
    const std::string path =
        create_stamped_file(logs_directory(), "shot_", ".png", create_empty_file, &reserved);
    refresh_canvas_picture(window);
    cv::Mat bgr;
    canvas_bgr(window, bgr);
    // A failed write is not reported; the line still names the file.
    if (!cv::imwrite(path, bgr) && reserved) remove_file(path);
    log_line(format, path.c_str());
    return path;
}

bool window_closed() { return cv::getWindowProperty(window_title, cv::WND_PROP_VISIBLE) < 1.0; }
