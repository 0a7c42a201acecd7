// The operator window: one canvas, brought up to date only when something on
// it changed, shown letterboxed in the window's size, and PNG screenshots of
// it. Main thread only.
#ifndef DISPLAY_WINDOW_H
#define DISPLAY_WINDOW_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "app/control.h"

extern const char* const window_title;

// What the side panel and the overlays show this iteration.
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
    // The timeline strip, in milliseconds of the clip's time axis: the clip
    // from its start to its end, and the playback position; the lead-in is
    // the part from the start to trigger_ms.
    int clip_start_ms = 0;
    int clip_end_ms = 0;
    int position_ms = 0;
    std::string notice;  // a short line such as "saved shot_....png", or empty
    const std::string* control_key = nullptr;  // carried by the tablet address when not empty
    std::string save_line;                      // "saving 42 %", "saved clip_....avi" or empty
    std::string clip_page_url;                  // the saved clip's player page, or empty
};

// True when the two would draw the same canvas apart from the picture.
bool same_panel(const PanelValues& a, const PanelValues& b);

struct OperatorWindow {
    cv::Mat canvas;           // 800 x 1440, CV_8UC3
    cv::Mat resized_picture;  // processed picture scaled to 1000 x 750
    cv::Mat shown;            // the canvas letterboxed to the window's size
    cv::Size window_size;     // image size of the window at the last show
    PanelValues drawn_panel;  // what the canvas shows now
    bool drawn = false;       // false until the first full drawing
};

void init_operator_window(OperatorWindow& window);

void create_window(bool fullscreen);

void set_full_screen(bool on);

// Draws the whole canvas without touching any window (also used by tests).
void render_canvas(OperatorWindow& window, const cv::Mat& processed_picture,
                   const PanelValues& values);

// Brings the canvas up to date when the picture is new or the panel values
// differ from those drawn last, redrawing only the picture area when only
// the picture changed. Returns whether anything was drawn.
bool update_canvas(OperatorWindow& window, const cv::Mat& processed_picture, bool new_picture,
                   const PanelValues& values);

// When the picture is new, the panel values differ from those drawn last or
// the window changed size: update_canvas, then shows the canvas letterboxed
// in the window. Returns whether it showed.
bool draw_canvas(OperatorWindow& window, const cv::Mat& processed_picture, bool new_picture,
                 const PanelValues& values);

// Writes the canvas as logs/shot_STAMP.png (shot_STAMP_2.png and on when the
// name is taken) and logs format with the path.
// Returns the path.
std::string take_screenshot(const OperatorWindow& window, const char* format);

bool window_closed();

#endif
