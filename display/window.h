// The operator window: one canvas, brought up to date only when something on
// it changed, shown letterboxed in the window's size (only the changed part
// repainted where the platform allows), the mouse's tokens, and PNG
// screenshots of it. Main thread only.
#ifndef DISPLAY_WINDOW_H
#define DISPLAY_WINDOW_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/loop_view.h"
#include "display/canvas_layout.h"
#include "display/window_input.h"

struct OperatorWindow {
    cv::Mat canvas;           // canvas_height x canvas_width, 3 or 4 bytes a pixel
    cv::Mat resized_picture;  // processed picture scaled to the picture area
    cv::Mat shown;            // the canvas letterboxed to the window's size
    cv::Mat shown_resized;    // processed picture scaled to its place in shown
    cv::Mat last_picture;     // the picture drawn last (shares the caller's pixels)
    bool canvas_picture_stale = false;  // drawn only into shown since
    cv::Size window_size;     // image size of the window at the last show
    cv::Rect fitted;          // where the canvas lies in the window's image
    cv::Size toolkit_image;   // the image last given to the toolkit to show
    LoopView drawn_view;      // what the canvas shows now
    bool drawn = false;       // false until the first full drawing
    MouseState mouse;
    std::vector<std::string> tokens;  // from the mouse, not yet taken by the loop
};

// pixel_bytes: 3 (blue, green, red) or 4 (and an unused byte), the layout the
// platform shows as it is.
void init_operator_window(OperatorWindow& window, int pixel_bytes = 3);

// Makes the window, as large as the canvas where the screen's work area
// allows and scaled down to fit it otherwise, and the canvas for it; takes
// the window's mouse. The window record stays where it is for the run.
// False when the toolkit cannot make a window (on Windows, without a desktop).
bool create_window(OperatorWindow& window, bool fullscreen);

// Closes the window at the end of the run.
void close_window();

void set_full_screen(bool on);

// Draws the whole canvas without touching any window (also used by tests).
void render_canvas(OperatorWindow& window, const cv::Mat& processed_picture,
                   const LoopView& view);

// What update_canvas redrew: nothing, the picture area, the picture area
// and the upper panel (a playing clip), or all of the canvas.
enum class CanvasChange { none, picture, top, all };

// Brings the canvas up to date when the picture is new or the view differs
// from the one drawn last in anything the canvas shows, redrawing only the
// parts that the changed fields draw.
CanvasChange update_canvas(OperatorWindow& window, const cv::Mat& processed_picture,
                           bool new_picture, const LoopView& view);

// When the picture is new, the view differs from the one drawn last or the
// window changed size: update_canvas, then shows the canvas letterboxed
// in the window. Returns whether it showed.
bool draw_canvas(OperatorWindow& window, const cv::Mat& processed_picture, bool new_picture,
                 const LoopView& view);

// The canvas point under a point that the toolkit's mouse callback reports.
cv::Point canvas_point(const OperatorWindow& window, int x, int y);

// Appends the mouse's tokens, oldest first, and forgets them.
void take_window_tokens(OperatorWindow& window, std::vector<std::string>& out);

// The canvas in blue, green, red, as a screenshot holds it.
void canvas_bgr(const OperatorWindow& window, cv::Mat& out);

// Writes the canvas as logs/shot_STAMP.png (shot_STAMP_2.png and on when the
// name is taken) and logs format with the path.
// Returns the path.
std::string take_screenshot(OperatorWindow& window, const char* format);

bool window_closed();

#endif
