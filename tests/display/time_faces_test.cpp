// One number for one frame: the time on the picture, the panel's t line and
// request line, the stream's band and the saved clip's burn-in all give the
// time from the request, with and without a pre-trigger; and the time on the
// picture is at least as tall as the mode label, in the window and in the
// stream's picture.
#include <gtest/gtest.h>

#include <string>

#include <opencv2/core.hpp>

#include "app/clip_pipeline.h"
#include "app/timeline.h"
#include "canvas_fixture.h"
#include "display/overlays.h"
#include "display/panel.h"
#include "display/text.h"
#include "display/timeline_strip.h"

namespace {

// The panel's t line and request line.
cv::Mat playback_lines(int t, int trigger) {
    CanvasFixture f;
    f.playback(t, trigger);
    f.values.playing = false;
    return f.draw()(cv::Rect(panel_x, time_line_y - 26, 380, request_line_y - time_line_y + 34)).clone();
}

double difference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_L1); }

TEST(TimeFaces, EveryFaceGivesTheTimeFromTheRequest) {
    struct TimeCase {
        int t, trigger;
        const char* shown;
    } cases[] = {
        {0, 0, "0 ms"},          // no pre-trigger: today's t
        {620, 0, "+620 ms"},
        {999, 0, "+999 ms"},
        {500, 500, "0 ms"},      // the mark with a pre-trigger of 0.5 s
        {300, 500, "-200 ms"},
        {0, 5000, "-5000 ms"},
        {537, 500, "+37 ms"},
    };
    for (const TimeCase& tc : cases) {
        SCOPED_TRACE(tc.shown);
        LoopView view;
        view.mode = Mode::playback;
        view.t = tc.t;
        view.trigger_ms = tc.trigger;
        EXPECT_EQ(request_time_text(tc.t - tc.trigger), tc.shown);
        EXPECT_EQ(time_band(picture_area.size(), view).text, tc.shown);
        EXPECT_EQ(time_band(cv::Size(800, 600), view).text, tc.shown) << "the stream's band";
        EXPECT_EQ(clip_time_text(tc.t - tc.trigger), tc.shown) << "the burn-in";
        EXPECT_EQ(request_line_text(tc.t - tc.trigger), std::string(tc.shown) + " from the request");
        // The panel's lines depend on the time from the request alone: the
        // same frame at pre-trigger 0 draws them the same.
        EXPECT_EQ(difference(playback_lines(tc.t, tc.trigger), playback_lines(tc.t - tc.trigger, 0)), 0.0);
    }
    // And they do change with it: before the request the sign is minus.
    EXPECT_GT(difference(playback_lines(0, 500), playback_lines(1000, 500)), 0.0);
    // A whole millisecond stays itself: 0.009 s is "+9 ms", not "+8 ms".
    EXPECT_EQ(difference(playback_lines(static_cast<int>(position_ms(0.009)), 0), playback_lines(9, 0)), 0.0);
}

TEST(TimeFaces, TextSizesForAnAudience) {
    LoopView view;
    view.mode = Mode::playback;
    view.t = 5000;
    const int mode_label = text_size("PAUSE", mode_label_text).height;
    const TimeBand window_band = time_band(picture_area.size(), view);
    EXPECT_GE(window_band.text_height, mode_label) << "the time on the picture shrank";
    EXPECT_LE(window_band.text_height, window_band.band.height);
    // The stream's picture carries the same band in proportion to its size.
    const TimeBand stream_band = time_band(cv::Size(800, 600), view);
    EXPECT_NEAR(stream_band.text_height * 750.0 / 600.0, window_band.text_height, 2.0);
    EXPECT_EQ(stream_band.band.br().y, 600);
    // Read from 3 m like the mode label: REC; like the t line at least: the
    // strip's labels and AUTO.
    const int t_line = text_size("t = 620 ms", time_line_text).height;
    EXPECT_GE(text_size("REC", rec_text).height, mode_label);
    EXPECT_GE(text_size("AUTO", auto_text).height, t_line);
    const StripLabels labels = strip_labels(view);
    EXPECT_GE(labels.request.height, t_line);
    EXPECT_GE(labels.end.height, t_line);
    // Twice the height it had (24).
    EXPECT_GE(timeline_bar.height, 48);
}

// The stream gets the band in playback on a copy, and the picture itself in
// live; the shown picture is never touched.
TEST(TimeFaces, StreamPictureCarriesTheBandInPlaybackOnly) {
    cv::Mat picture(600, 800, CV_8UC1, cv::Scalar(100));
    const cv::Mat original = picture.clone();
    cv::Mat banded_buffer;
    LoopView view;
    EXPECT_EQ(stream_picture(banded_buffer, picture, view).data, picture.data);
    view.mode = Mode::playback;
    view.t = 37;
    const cv::Mat& banded = stream_picture(banded_buffer, picture, view);
    const cv::Rect band = time_band(picture.size(), view).band;
    EXPECT_EQ(cv::norm(picture, original, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(banded(cv::Rect(0, 0, 800, band.y)), original(cv::Rect(0, 0, 800, band.y)), cv::NORM_INF), 0.0);
    EXPECT_EQ(banded.at<uint8_t>(band.y + 2, 400), 40);
    double brightest = 0;
    cv::minMaxLoc(banded(band), nullptr, &brightest);
    EXPECT_EQ(brightest, 255);
}

}  // namespace
