// The side panel's save lines, the saved clip's address, and the keyed
// tablet address; with none of them the canvas is what it was before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "display/window.h"

namespace {

// Pixels of the panel column that differ between two canvases, inside rows y0 .. y1.
int changed(const cv::Mat& a, const cv::Mat& b, int y0, int y1) {
    const cv::Rect band(panel_x, y0, canvas_width - panel_x, y1 - y0);
    cv::Mat diff;
    cv::absdiff(a(band), b(band), diff);
    return cv::countNonZero(diff.reshape(1));
}

TEST(SavePanel, LinesAppearOnlyWhenGiven) {
    OperatorWindow window;
    init_operator_window(window);
    std::vector<std::string> addresses = {"192.168.1.20"};
    LoopView values;
    values.mode = Mode::playback;
    values.addresses = &addresses;
    values.port = 8080;
    values.speed_label = "1/30";
    render_canvas(window, cv::Mat(), values);
    const cv::Mat plain = window.canvas.clone();

    const std::string no_key;
    values.control_key = &no_key;  // the option off: nothing changes
    render_canvas(window, cv::Mat(), values);
    EXPECT_EQ(changed(window.canvas, plain, 0, canvas_height), 0);

    // Each addition shows below the tablet lines and leaves the rest alone.
    values.save_line = "saving 42 %";
    render_canvas(window, cv::Mat(), values);
    EXPECT_GT(changed(window.canvas, plain, 480, canvas_height), 100);
    EXPECT_EQ(changed(window.canvas, plain, 0, 470), 0) << "the playback lines moved";

    values.save_line.clear();
    values.clip_page_url = "http://192.168.1.20:8080/clips/clip_20261221_010203";
    render_canvas(window, cv::Mat(), values);
    EXPECT_GT(changed(window.canvas, plain, 480, canvas_height), 100);  // the clip's QR code
    EXPECT_EQ(changed(window.canvas, plain, 0, 470), 0);

    values.clip_page_url.clear();
    const std::string key = "0123456789abcdef01234567";
    values.control_key = &key;
    render_canvas(window, cv::Mat(), values);
    // The key's line under the address, the viewer count one line lower.
    EXPECT_GT(changed(window.canvas, plain, 468, 492), 100);
    EXPECT_EQ(changed(window.canvas, plain, 0, 440), 0);
}

}  // namespace
