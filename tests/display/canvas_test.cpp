// The canvas's fixed layout: geometry, the picture, the mode label and the
// playback lines, the address lines; the same canvas in both pixel layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "app/timeline.h"
#include "canvas_fixture.h"
#include "display/panel.h"

namespace {

TEST(Canvas, GeometryAndBackground) {
    CanvasFixture f;
    const cv::Mat& c = f.draw();
    ASSERT_EQ(c.rows, canvas_height);
    ASSERT_EQ(c.cols, canvas_width);
    EXPECT_EQ(c.at<cv::Vec3b>(5, 5), cv::Vec3b(24, 24, 24));
    EXPECT_EQ(c.at<cv::Vec3b>(20, 20), cv::Vec3b(50, 50, 50));     // picture area corner
    EXPECT_EQ(c.at<cv::Vec3b>(769, 1019), cv::Vec3b(50, 50, 50));  // last pixel inside
    EXPECT_EQ(c.at<cv::Vec3b>(770, 1020), cv::Vec3b(24, 24, 24));  // just outside
    EXPECT_EQ(c.at<cv::Vec3b>(19, 500), cv::Vec3b(24, 24, 24));
    // Title in its own colour at (panel_x, 70).
    EXPECT_EQ(band_max(c, cv::Rect(panel_x, 50, 250, 22)), cv::Scalar(255, 200, 60));
    // Help line at (20, 790) in (150, 150, 150); at thickness 1 the
    // anti-aliased strokes may not reach the full colour anywhere.
    const cv::Scalar help = band_max(c, cv::Rect(20, 776, 880, 16));
    EXPECT_EQ(help[0], help[1]);
    EXPECT_EQ(help[1], help[2]);
    EXPECT_GT(help[0], 100);
    EXPECT_LE(help[0], 150);
}

// The platform that shows four bytes a pixel gets the same picture.
TEST(Canvas, BothPixelLayoutsDrawTheSame) {
    cv::Mat picture(600, 800, CV_8UC1);
    cv::randu(picture, 0, 255);
    for (Mode mode : {Mode::live, Mode::recording, Mode::playback}) {
        SCOPED_TRACE(static_cast<int>(mode));
        CanvasFixture three(3), four(4);
        for (CanvasFixture* f : {&three, &four}) {
            f->addresses = {"192.168.1.2"};
            f->values.mode = mode;
            f->values.t = 420;
        }
        ASSERT_EQ(four.window.canvas.channels(), 4);
        EXPECT_EQ(cv::norm(three.draw(picture), four.draw(picture), cv::NORM_INF), 0.0);
    }
}

TEST(Canvas, PictureMessageDependsOnCamera) {
    CanvasFixture f;
    f.values.camera_ok = false;
    cv::Mat off = f.draw().clone();
    f.values.camera_ok = true;
    cv::Mat on = f.draw().clone();
    // Both messages start at (320, 400) in (150,150,150); their glyphs differ.
    EXPECT_TRUE(has_text(off, 320, 400, 150));
    EXPECT_TRUE(has_text(on, 320, 400, 150));
    EXPECT_GT(cv::norm(off(cv::Rect(320, 370, 450, 40)), on(cv::Rect(320, 370, 450, 40))), 0.0);
    // Nothing of the message reaches left of its origin.
    EXPECT_EQ(band_max(off, cv::Rect(21, 360, 297, 50)), cv::Scalar(50, 50, 50));
}

TEST(Canvas, PictureIsStretchedToTheWholeArea) {
    for (cv::Size size : {cv::Size(800, 600), cv::Size(640, 480), cv::Size(801, 600)}) {
        SCOPED_TRACE(size.width);
        CanvasFixture f;
        cv::Mat picture(size, CV_8UC1, cv::Scalar(100));
        const cv::Mat& c = f.draw(picture);
        for (cv::Point p : {cv::Point(20, 20), cv::Point(1019, 769), cv::Point(520, 400)}) {
            EXPECT_EQ(c.at<cv::Vec3b>(p), cv::Vec3b(100, 100, 100));
        }
        EXPECT_EQ(c.at<cv::Vec3b>(770, 1020), cv::Vec3b(24, 24, 24));
    }
}

TEST(Canvas, ModeLabelColoursAndPlaybackLines) {
    struct ModeCase {
        Mode mode;
        bool playing;
        cv::Scalar label_colour;
        bool playback_lines;
    } cases[] = {
        {Mode::live, true, cv::Scalar(235, 235, 235), false},
        {Mode::recording, true, cv::Scalar(60, 60, 255), false},
        {Mode::playback, true, cv::Scalar(235, 235, 235), true},
        {Mode::playback, false, cv::Scalar(235, 235, 235), true},
    };
    for (const ModeCase& mc : cases) {
        SCOPED_TRACE(static_cast<int>(mc.mode));
        CanvasFixture f;
        f.values.mode = mc.mode;
        f.values.playing = mc.playing;
        const cv::Mat& c = f.draw();
        EXPECT_EQ(band_max(c, cv::Rect(panel_x, 100, 350, 32)), mc.label_colour);
        EXPECT_EQ(has_text(c, panel_x, time_line_y, 235), mc.playback_lines);
        EXPECT_EQ(has_text(c, panel_x, request_line_y, 180), mc.playback_lines);
        EXPECT_EQ(has_text(c, panel_x, frame_line_y, 180), mc.playback_lines);
        EXPECT_EQ(has_text(c, panel_x, speed_line_y, 180), mc.playback_lines);
    }
}

TEST(Canvas, PlayAndPauseLabelsDiffer) {
    CanvasFixture f;
    f.values.mode = Mode::playback;
    cv::Mat play = f.draw().clone();
    f.values.playing = false;
    cv::Mat pause = f.draw().clone();
    EXPECT_GT(cv::norm(play(cv::Rect(panel_x, 90, 300, 45)), pause(cv::Rect(panel_x, 90, 300, 45))), 0.0);
}

// The time line shows the millisecond the position lies in.
TEST(Canvas, TimeLineTruncatesMilliseconds) {
    CanvasFixture a, b;
    a.values.mode = b.values.mode = Mode::playback;
    a.values.t = static_cast<int>(position_ms(0.2349));
    b.values.t = static_cast<int>(position_ms(0.234));
    const cv::Rect time_line(panel_x, time_line_y - 26, 380, 30);
    EXPECT_EQ(cv::norm(a.draw()(time_line), b.draw()(time_line)), 0.0);
    b.values.t = static_cast<int>(position_ms(0.235));
    EXPECT_GT(cv::norm(a.draw()(time_line), b.draw()(time_line)), 0.0);
}

TEST(Canvas, AddressLinesAndViewerLine) {
    for (size_t count : {0u, 1u, 3u}) {
        SCOPED_TRACE(count);
        CanvasFixture f;
        for (size_t i = 0; i < count; ++i) f.addresses.push_back("192.168.1." + std::to_string(i + 2));
        const cv::Mat& c = f.draw();
        EXPECT_TRUE(has_text(c, panel_x, tablet_heading_y, 180));
        for (size_t i = 0; i < count; ++i) EXPECT_TRUE(has_text(c, panel_x, 454 + 30 * static_cast<int>(i), 235));
        const int viewers_y = 464 + 30 * static_cast<int>(count);
        EXPECT_TRUE(has_text(c, panel_x, viewers_y, 180));
        // Nothing in the panel below the viewers line but the first
        // address's QR code, which begins a little lower.
        const int clear_to = count == 0 ? 766 : viewers_y + 12;
        EXPECT_EQ(band_max(c, cv::Rect(panel_x, viewers_y + 8, canvas_width - panel_x, clear_to - viewers_y - 8)),
                  cv::Scalar(24, 24, 24));
    }
}

}  // namespace
