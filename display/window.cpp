#include "display/window.h"

#include <cmath>
#include <cstdio>

#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "diag/run_log.h"
#include "platform/files.h"
#include "platform/window_backend.h"

const char* const window_title = "VIRELUX TQ-3 - tablet record and play";

namespace {

const cv::Rect picture_area(20, 20, 1000, 750);
const int panel_x = 20 + 1000 + 30;
const cv::Scalar light(235, 235, 235);
const cv::Scalar mid(180, 180, 180);
const cv::Scalar dim(150, 150, 150);

void text(cv::Mat& canvas, const std::string& s, int x, int y, double scale,
          const cv::Scalar& colour, int thickness) {
    cv::putText(canvas, s, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, scale, colour, thickness,
                cv::LINE_AA, false);
}

const char* mode_label(const PanelValues& v) {
    switch (v.mode) {
        case Mode::recording: return "REC";
        case Mode::playback: return v.playing ? "PLAY" : "PAUSE";
        case Mode::live: break;
    }
    return "LIVE";
}

}  // namespace

void init_operator_window(OperatorWindow& window) {
    window.canvas = cv::Mat(800, 1440, CV_8UC3, cv::Scalar(24, 24, 24));
}

void create_window(bool fullscreen) {
    cv::namedWindow(window_title, backend_window_flags());
    cv::resizeWindow(window_title, 1440, 800);
    if (fullscreen) set_full_screen(true);
}

void set_full_screen(bool on) {
    cv::setWindowProperty(window_title, cv::WND_PROP_FULLSCREEN,
                          on ? cv::WINDOW_FULLSCREEN : cv::WINDOW_NORMAL);
}

void render_canvas(OperatorWindow& window, const cv::Mat& processed_picture,
                   const PanelValues& values) {
    cv::Mat& canvas = window.canvas;
    canvas.setTo(cv::Scalar(24, 24, 24));
    cv::rectangle(canvas, picture_area, cv::Scalar(50, 50, 50), cv::FILLED, cv::LINE_8);

    if (!processed_picture.empty()) {
        cv::resize(processed_picture, window.resized_picture, picture_area.size(), 0, 0,
                   cv::INTER_LINEAR);
        cv::cvtColor(window.resized_picture, window.bgr_picture, cv::COLOR_GRAY2BGR);
        window.bgr_picture.copyTo(canvas(picture_area));
    } else {
        text(canvas, values.camera_ok ? "waiting for image..." : "TQ-3 is not connected",
             picture_area.x + 300, picture_area.y + 380, 1.2, dim, 2);
    }

    char line[64];
    text(canvas, "VIRELUX TQ-3", panel_x, 70, 1.1, cv::Scalar(255, 200, 60), 2);
    const char* label = mode_label(values);
    text(canvas, label, panel_x, 130, 1.6,
         values.mode == Mode::recording ? cv::Scalar(60, 60, 255) : light, 3);
    if (values.mode == Mode::playback) {
        // A whole millisecond stays itself despite the rounding of ms / 1000.
        const int t_ms = static_cast<int>(std::floor(values.position * 1000.0 + 1e-6));
        std::snprintf(line, sizeof line, "t = %d ms", t_ms);
        text(canvas, line, panel_x, 190, 1.0, light, 2);
        std::snprintf(line, sizeof line, "%+d ms from the request", t_ms - values.trigger_ms);
        text(canvas, line, panel_x, 226, 0.7, mid, 2);
        std::snprintf(line, sizeof line, "frame %d / %d", values.k, values.n);
        text(canvas, line, panel_x, 262, 0.8, mid, 2);
        std::snprintf(line, sizeof line, "speed %s", values.speed_label);
        text(canvas, line, panel_x, 298, 0.8, mid, 2);
    }
    text(canvas, "Tablet (Chrome):", panel_x, 420, 0.75, mid, 2);
    int count = 0;
    if (values.addresses) {
        for (const std::string& address : *values.addresses) {
            std::snprintf(line, sizeof line, "http://%s:%d/", address.c_str(), values.port);
            text(canvas, line, panel_x, 454 + 30 * count, 0.7, light, 2);
            ++count;
        }
    }
    std::snprintf(line, sizeof line, "tablet viewers: %d", values.viewer_count);
    text(canvas, line, panel_x, 464 + 30 * count, 0.7, mid, 2);
    text(canvas,
         "Space: record / play   1-5: speed   <- ->: 1 ms   L: live   F: full screen   Q: quit",
         20, 790, 0.55, dim, 1);
}

void draw_canvas(OperatorWindow& window, const cv::Mat& processed_picture,
                 const PanelValues& values) {
    render_canvas(window, processed_picture, values);
    // Showing into a window the user has just closed would open it anew and
    // the run could never end by closing it; the loop ends this iteration.
    if (!window_closed()) cv::imshow(window_title, window.canvas);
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
