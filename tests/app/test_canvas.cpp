/*
 * Renders the operator window into its canvas and checks colours at fixed pixels and bands instead
 * of comparing with stored pictures. A test sets fields of the Fixture's LoopView, calls draw(),
 * and reads the result directly or through band_max and has_text. draw() returns a reference to
 * the window's one canvas, so a test that needs two states of one window clones each before going
 * on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "app/timeline.h"
#include "display/window.h"

namespace {

// Largest blue/green/red value inside a rectangle of the canvas.
cv::Scalar band_max(const cv::Mat& canvas, int x0, int y0, int x1, int y1) {
    std::vector<cv::Mat> channels;
    cv::split(canvas(cv::Rect(x0, y0, x1 - x0, y1 - y0)), channels);
    // The fourth element stays 0, as it does in a Scalar built from three values, so whole Scalars
    // can be compared.
    cv::Scalar out;
    for (int c = 0; c < 3; ++c) {
        double mx = 0;
        // minMaxLoc finds positions and extremes in a single channel only, which is why the canvas
        // is split first. The three maxima may come from different pixels.
        cv::minMaxLoc(channels[c], nullptr, &mx);
        out[c] = mx;
    }
    return out;
}

// The match is exact: the band must reach this brightness and not exceed it, so text in a brighter
// colour fails as surely as missing text. Strokes must be thick enough to reach their full colour.
bool has_text(const cv::Mat& canvas, int x, int baseline, int brightest) {
    cv::Scalar m = band_max(canvas, x, baseline - 16, x + 200, baseline + 2);
    return m[0] == brightest && m[1] == brightest && m[2] == brightest;
}

struct Fixture {
    OperatorWindow window;
    std::vector<std::string> addresses;
    LoopView values;
    Fixture() {
        init_operator_window(window);
        // Points into this same object, so a copied Fixture would still read the original's
        // address list.
        values.addresses = &addresses;
        values.port = 8080;
        values.speed_label = "1/30";
    }
    const cv::Mat& draw(const cv::Mat& picture = cv::Mat()) {
        render_canvas(window, picture, values);
        return window.canvas;
    }
};

TEST(Canvas, GeometryAndBackground) {
    Fixture f;
    const cv::Mat& c = f.draw();
    // Fatal checks, because at() below relies on the size and pixel type being right.
    ASSERT_EQ(c.rows, canvas_height);
    ASSERT_EQ(c.cols, canvas_width);
    ASSERT_EQ(c.type(), CV_8UC3);
    EXPECT_EQ(c.at<cv::Vec3b>(5, 5), cv::Vec3b(24, 24, 24));
    EXPECT_EQ(c.at<cv::Vec3b>(20, 20), cv::Vec3b(50, 50, 50));     // picture area corner
    // at() takes row before column, so this is x 1019, y 769: the picture area starts at 20, 20
    // and measures 1000 by 750.
    EXPECT_EQ(c.at<cv::Vec3b>(769, 1019), cv::Vec3b(50, 50, 50));  // last pixel inside
    EXPECT_EQ(c.at<cv::Vec3b>(770, 1020), cv::Vec3b(24, 24, 24));  // just outside
    EXPECT_EQ(c.at<cv::Vec3b>(19, 500), cv::Vec3b(24, 24, 24));
    // Title in its own colour at (panel_x, 70).
    EXPECT_EQ(band_max(f.window.canvas, panel_x, 50, 1300, 72), cv::Scalar(255, 200, 60));
    // Help line at (20, 790) in (150, 150, 150); at thickness 1 the
    // anti-aliased strokes may not reach the full colour anywhere.
    cv::Scalar help = band_max(c, 20, 776, 900, 792);
    EXPECT_EQ(help[0], help[1]);
    EXPECT_EQ(help[1], help[2]);
    EXPECT_GT(help[0], 100);
    EXPECT_LE(help[0], 150);
}

TEST(Canvas, PictureMessageDependsOnCamera) {
    Fixture f;
    f.values.camera_ok = false;
    cv::Mat off = f.draw().clone();
    f.values.camera_ok = true;
    cv::Mat on = f.draw().clone();
    // Both messages start at (320, 400) in (150,150,150); their glyphs differ.
    EXPECT_TRUE(has_text(off, 320, 400, 150));
    EXPECT_TRUE(has_text(on, 320, 400, 150));
    EXPECT_GT(cv::norm(off(cv::Rect(320, 370, 450, 40)), on(cv::Rect(320, 370, 450, 40))), 0.0);
    // Nothing of the message reaches left of its origin.
    EXPECT_EQ(band_max(off, 21, 360, 318, 410), cv::Scalar(50, 50, 50));
}

TEST(Canvas, PictureIsStretchedToTheWholeArea) {
    for (cv::Size size : {cv::Size(800, 600), cv::Size(640, 480), cv::Size(801, 600)}) {
        SCOPED_TRACE(size.width);
        Fixture f;
        // An even grey stays 100 under any scaling, so exact comparison works. The 801 by 600
        // picture is not quite 4:3 and must still leave no border.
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
        Fixture f;
        f.values.mode = mc.mode;
        f.values.playing = mc.playing;
        const cv::Mat& c = f.draw();
        EXPECT_EQ(band_max(c, panel_x, 100, 1400, 132), mc.label_colour);
        // Outside playback these bands must not show the text's brightness, so one flag covers all
        // three lines.
        EXPECT_EQ(has_text(c, panel_x, 190, 235), mc.playback_lines);
        EXPECT_EQ(has_text(c, panel_x, 230, 180), mc.playback_lines);
        EXPECT_EQ(has_text(c, panel_x, 266, 180), mc.playback_lines);
    }
}

TEST(Canvas, PlayAndPauseLabelsDiffer) {
    Fixture f;
    f.values.mode = Mode::playback;
    // Relies on playing being true by default; only the second drawing changes it.
    cv::Mat play = f.draw().clone();
    f.values.playing = false;
    cv::Mat pause = f.draw().clone();
    EXPECT_GT(cv::norm(play(cv::Rect(panel_x, 90, 300, 45)), pause(cv::Rect(panel_x, 90, 300, 45))), 0.0);
}

// The time line shows the millisecond the position lies in.
TEST(Canvas, TimeLineTruncatesMilliseconds) {
    // Two windows have separate canvases, so both drawings can be compared without cloning.
    Fixture a, b;
    a.values.mode = b.values.mode = Mode::playback;
    // 0.2349 s lies in millisecond 234, the same as 0.234 s. Rounding would give 235 and make the
    // two lines differ.
    a.values.t = static_cast<int>(position_ms(0.2349));
    b.values.t = static_cast<int>(position_ms(0.234));
    cv::Rect time_line(panel_x, 160, 380, 40);
    EXPECT_EQ(cv::norm(a.draw()(time_line), b.draw()(time_line)), 0.0);
    b.values.t = static_cast<int>(position_ms(0.235));
    EXPECT_GT(cv::norm(a.draw()(time_line), b.draw()(time_line)), 0.0);
}

TEST(Canvas, AddressLinesAndViewerLine) {
    for (size_t count : {0u, 1u, 3u}) {
        SCOPED_TRACE(count);
        Fixture f;
        for (size_t i = 0; i < count; ++i) f.addresses.push_back("192.168.1." + std::to_string(i + 2));
        const cv::Mat& c = f.draw();
        EXPECT_TRUE(has_text(c, panel_x, 420, 180));  // tablet heading
        for (size_t i = 0; i < count; ++i) EXPECT_TRUE(has_text(c, panel_x, 454 + 30 * static_cast<int>(i), 235));
        // Address lines are 30 pixels apart from 454, so three of them put the viewers line at
        // 554. Without an address there is no QR code and the panel must be empty down to 760;
        // otherwise only the 12 rows before the code are checked.
        const int viewers_y = 464 + 30 * static_cast<int>(count);
        EXPECT_TRUE(has_text(c, panel_x, viewers_y, 180));
        // Nothing in the panel below the viewers line but the first
        // address's QR code, which begins a little lower.
        EXPECT_EQ(band_max(c, panel_x, viewers_y + 8, canvas_width, count == 0 ? 760 : viewers_y + 20),
                  cv::Scalar(24, 24, 24));
    }
}

}  // namespace
