/*
 * Draws the operator window's canvas from view values and probes the resulting pixels. The
 * constructor sets defaults, a test changes some, and draw renders them and converts the canvas
 * for the probes. draw returns a reference to bgr, which the next draw overwrites, so comparing
 * two drawings of one fixture needs a clone.
 */
#include "canvas_fixture.h"

#include <opencv2/imgproc.hpp>

CanvasFixture::CanvasFixture(int pixel_bytes) {
    init_operator_window(window, pixel_bytes);
    // Points into this fixture, as control_key does; after copying values to another fixture, both
    // must be set again.
    values.addresses = &addresses;
    values.port = 8080;
    values.speed_label = "1/30";
    values.camera_ok = true;
    values.clip_length_ms = 1000;
    values.out_ms = 999;
    values.control_key = &key;
    values.zoom_width = 800;
    values.zoom_height = 600;
}

const cv::Mat& CanvasFixture::draw(const cv::Mat& picture) {
    render_canvas(window, picture, values);
    canvas_bgr(window, bgr);
    return bgr;
}

void CanvasFixture::playback(int t_ms, int trigger_ms) {
    values.mode = Mode::playback;
    values.t = t_ms;
    values.trigger_ms = trigger_ms;
}

cv::Scalar band_max(const cv::Mat& canvas, const cv::Rect& r) {
    std::vector<cv::Mat> channels;
    cv::split(canvas(r), channels);
    cv::Scalar out;
    for (int c = 0; c < 3; ++c) {
        double mx = 0;
        cv::minMaxLoc(channels[c], nullptr, &mx);
        out[c] = mx;
    }
    return out;
}

int count_colour(const cv::Mat& canvas, const cv::Rect& r, const cv::Vec3b& colour) {
    cv::Mat same;
    cv::inRange(canvas(r), cv::Scalar(colour), cv::Scalar(colour), same);
    return cv::countNonZero(same);
}

bool all_equal(const cv::Mat& canvas, const cv::Rect& r, const cv::Vec3b& colour) {
    return count_colour(canvas, r, colour) == r.area();
}

bool has_text(const cv::Mat& canvas, int x, int baseline, int brightest) {
    // Covers 16 rows above the base line to one below: 384 to 401 for 400.
    const cv::Scalar m = band_max(canvas, cv::Rect(x, baseline - 16, 200, 18));
    return m[0] == brightest && m[1] == brightest && m[2] == brightest;
}
