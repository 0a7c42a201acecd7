// The operator window: one canvas, fully redrawn and shown every control-loop
// iteration, and PNG screenshots of it. Main thread only.
#ifndef DISPLAY_WINDOW_H
#define DISPLAY_WINDOW_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "app/control.h"

extern const char* const window_title;

struct OperatorWindow {
    cv::Mat canvas;           // 800 x 1440, CV_8UC3
    cv::Mat resized_picture;  // processed picture scaled to 1000 x 750
    cv::Mat bgr_picture;
};

// What the side panel shows this iteration.
struct PanelValues {
    bool camera_ok = false;
    Mode mode = Mode::live;
    bool playing = true;
    double position = 0.0;
    int trigger_ms = 0;  // where the request lies on the clip's time axis
    int k = 0;
    int n = 0;
    const char* speed_label = "";
    const std::vector<std::string>* addresses = nullptr;
    int port = 0;
    int viewer_count = 0;
};

void init_operator_window(OperatorWindow& window);

void create_window(bool fullscreen);

void set_full_screen(bool on);

// Draws the canvas without touching any window (also used by tests).
void render_canvas(OperatorWindow& window, const cv::Mat& processed_picture,
                   const PanelValues& values);

// render_canvas, then show the canvas in the window.
void draw_canvas(OperatorWindow& window, const cv::Mat& processed_picture,
                 const PanelValues& values);

// Writes the canvas as logs/shot_STAMP.png (shot_STAMP_2.png and on when the
// name is taken) and logs format with the path.
// Returns the path.
std::string take_screenshot(const OperatorWindow& window, const char* format);

bool window_closed();

#endif
