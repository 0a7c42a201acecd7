// The window's texts: one font, a size (scale and stroke) per kind of text,
// and the measure that the drawing and the layout both use. Main thread
// only, like the rest of the window.
#ifndef DISPLAY_TEXT_H
#define DISPLAY_TEXT_H

#include <string>

#include <opencv2/core.hpp>

struct TextStyle {
    double scale;
    int thickness;
};

// The sizes, largest first. The time on the picture is at least as tall as
// the mode label, which an audience reads from 3 m.
constexpr TextStyle picture_time_text{1.8, 4};  // at the canvas's picture size
constexpr TextStyle mode_label_text{1.6, 3};
constexpr TextStyle rec_text{1.6, 3};
constexpr TextStyle auto_text{1.2, 2};
constexpr TextStyle title_text{1.1, 2};
constexpr TextStyle time_line_text{1.0, 2};  // the panel's t line, and the strip's labels
constexpr TextStyle cue_text{1.0, 2};
constexpr TextStyle panel_text{0.8, 2};
constexpr TextStyle small_text{0.7, 2};
constexpr TextStyle caption_text{0.6, 2};
constexpr TextStyle notice_text{0.55, 2};
constexpr TextStyle help_line_text{0.55, 1};

// Size of text drawn in style: width, and height above the base line.
cv::Size text_size(const std::string& text, const TextStyle& style);

// The style scaled down (never up) so that text fits width.
TextStyle fitted(const std::string& text, const TextStyle& style, int width);

// Draws text with its base line's left end at (x, y).
void draw_text(cv::Mat& canvas, const std::string& text, int x, int y, const TextStyle& style,
               const cv::Scalar& colour);

#endif
