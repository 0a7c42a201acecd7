// The operator window: one canvas, brought up to date only when something on
// it changed, shown letterboxed in the window's size, and PNG screenshots of
// it. Main thread only.
#ifndef DISPLAY_WINDOW_H
#define DISPLAY_WINDOW_H

#include <string>

#include <opencv2/core.hpp>

#include "common/loop_view.h"

// The canvas, and the side panel's left edge right of the picture area.
constexpr int canvas_width = 1440;
constexpr int canvas_height = 800;
constexpr int panel_x = 1050;

struct OperatorWindow {
    cv::Mat canvas;           // canvas_height x canvas_width, CV_8UC3
    cv::Mat resized_picture;  // processed picture scaled to 1000 x 750
    cv::Mat shown;            // the canvas letterboxed to the window's size
    cv::Size window_size;     // image size of the window at the last show
    LoopView drawn_view;      // what the canvas shows now
    bool drawn = false;       // false until the first full drawing
};

void init_operator_window(OperatorWindow& window);

void create_window(bool fullscreen);

void set_full_screen(bool on);

// Draws the whole canvas without touching any window (also used by tests).
void render_canvas(OperatorWindow& window, const cv::Mat& processed_picture,
                   const LoopView& view);

// Brings the canvas up to date when the picture is new or the view differs
// from the one drawn last in anything the canvas shows, redrawing only the
// picture area when only the picture changed. Returns whether anything was
// drawn.
bool update_canvas(OperatorWindow& window, const cv::Mat& processed_picture, bool new_picture,
                   const LoopView& view);

// When the picture is new, the view differs from the one drawn last or the
// window changed size: update_canvas, then shows the canvas letterboxed
// in the window. Returns whether it showed.
bool draw_canvas(OperatorWindow& window, const cv::Mat& processed_picture, bool new_picture,
                 const LoopView& view);

// Writes the canvas as logs/shot_STAMP.png (shot_STAMP_2.png and on when the
// name is taken) and logs format with the path.
// Returns the path.
std::string take_screenshot(const OperatorWindow& window, const char* format);

bool window_closed();

#endif
