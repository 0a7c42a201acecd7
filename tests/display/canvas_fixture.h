// The window's canvas drawn from a view, read back in blue, green, red, and
// the pixel probes the canvas tests share.
#ifndef TESTS_DISPLAY_CANVAS_FIXTURE_H
#define TESTS_DISPLAY_CANVAS_FIXTURE_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "display/window.h"

struct CanvasFixture {
    OperatorWindow window;
    std::vector<std::string> addresses;
    std::string key;
    LoopView values;
    cv::Mat bgr;

    explicit CanvasFixture(int pixel_bytes = 3);
    // The whole canvas drawn from values, in blue, green, red.
    const cv::Mat& draw(const cv::Mat& picture = cv::Mat());
    void playback(int t_ms, int trigger_ms = 0);
};

// Largest blue / green / red value inside a rectangle.
cv::Scalar band_max(const cv::Mat& canvas, const cv::Rect& r);

// Every pixel of the rectangle has the colour.
bool all_equal(const cv::Mat& canvas, const cv::Rect& r, const cv::Vec3b& colour);

// Pixels of the rectangle with exactly the colour.
int count_colour(const cv::Mat& canvas, const cv::Rect& r, const cv::Vec3b& colour);

// Text in grey `brightest` (its strokes' full colour) ending on the base line
// at y, starting at x.
bool has_text(const cv::Mat& canvas, int x, int baseline, int brightest);

#endif
