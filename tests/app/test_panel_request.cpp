// The side panel's line of the time relative to the request, under the t
// line in playback: t minus the trigger, signed.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "app/timeline.h"
#include "display/window.h"

namespace {

cv::Mat panel_band(Mode mode, double position, int trigger_ms) {
    OperatorWindow window;
    init_operator_window(window);
    LoopView values;
    values.mode = mode;
    values.playing = false;
    values.t = static_cast<int>(position_ms(position));
    values.trigger_ms = trigger_ms;
    values.speed_label = "1/30";
    render_canvas(window, cv::Mat(), values);
    return window.canvas(cv::Rect(panel_x, 204, 380, 30)).clone();
}

double difference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_L1); }

TEST(PanelRequestLine, ShowsTheTimeFromTheRequestInPlayback) {
    const cv::Mat blank = panel_band(Mode::live, 0.5, 500);
    // 0.5 s with the request at 500 ms and 0.0 s with it at 0 are both "+0 ms".
    const cv::Mat at_request = panel_band(Mode::playback, 0.5, 500);
    EXPECT_GT(difference(at_request, blank), 0.0) << "the line is drawn in playback only";
    EXPECT_EQ(difference(at_request, panel_band(Mode::playback, 0.0, 0)), 0.0);
    // A whole millisecond stays itself: 0.009 s is "+9 ms", not "+8 ms".
    EXPECT_EQ(difference(panel_band(Mode::playback, 0.009, 0), panel_band(Mode::playback, 0.5, 491)),
              0.0);
    EXPECT_GT(difference(panel_band(Mode::playback, 0.009, 0), panel_band(Mode::playback, 0.008, 0)),
              0.0);
    // Before the request the sign is minus: "-500 ms" differs from "+500 ms".
    EXPECT_GT(difference(panel_band(Mode::playback, 0.0, 500), panel_band(Mode::playback, 1.0, 500)),
              0.0);
}

}  // namespace
