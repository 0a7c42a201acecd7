// What the window draws for an audience: the tablet address as a QR code,
// the timeline strip and the replay cue in playback, the missing camera,
// the screenshot notice, and drawing only what changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/timeline.h"
#include "display/overlays.h"
#include "display/qr_code.h"
#include "display/window.h"

namespace {

const cv::Vec3b background(24, 24, 24);
const cv::Vec3b white(255, 255, 255);
const cv::Vec3b mark_colour(0, 170, 255);

bool all_equal(const cv::Mat& canvas, const cv::Rect& r, const cv::Vec3b& colour) {
    cv::Mat differs;
    cv::inRange(canvas(r), cv::Scalar(colour), cv::Scalar(colour), differs);
    return cv::countNonZero(differs) == r.area();
}

// What zbar reads in a region of the canvas, one symbol per line.
std::string decode_qr(const cv::Mat& canvas, const cv::Rect& r) {
    char path[] = "/tmp/slateview-qr-XXXXXX.png";
    const int fd = mkstemps(path, 4);
    if (fd < 0) return "(no temporary file)";
    close(fd);
    cv::imwrite(path, canvas(r));
    std::string out;
    const std::string command = std::string(ZBARIMG) + " --raw -q " + path;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    unlink(path);
    return out;
}

struct Fixture {
    OperatorWindow window;
    std::vector<std::string> addresses;
    LoopView values;
    Fixture() {
        init_operator_window(window);
        values.addresses = &addresses;
        values.port = 8080;
        values.speed_label = "1/100";
        values.camera_ok = true;
        values.clip_length_ms = 1000;
    }
    const cv::Mat& draw(const cv::Mat& picture = cv::Mat()) {
        render_canvas(window, picture, values);
        return window.canvas;
    }
};

// Column of a clip time on the strip, as the bar maps it.
int strip_x(const LoopView& v, int ms) {
    return timeline_bar.x + (ms - v.clip_start_ms) * (timeline_bar.width - 1) / (v.clip_length_ms - v.clip_start_ms);
}

TEST(CanvasOverlays, QrCodeOfTheFirstAddressDecodes) {
    // Smaller with more address lines above it, but still a few centimetres
    // on any screen.
    for (auto [count, least_width] : {std::pair<size_t, int>{1, 190}, {3, 130}}) {
        SCOPED_TRACE(count);
        Fixture f;
        for (size_t i = 0; i < count; ++i) f.addresses.push_back("192.168.10." + std::to_string(i + 21));
        const cv::Mat& c = f.draw();
        const int viewers_y = 464 + 30 * static_cast<int>(count);
        // The lower side panel, from under the viewers line to the picture
        // area's bottom: the code and the address under it, nothing else.
        const cv::Rect lower(1040, viewers_y + 10, 400, 770 - viewers_y - 10);
        EXPECT_EQ(decode_qr(c, lower), "http://192.168.10.21:8080/\n");
        int left = -1, right = -1;
        for (int x = 1040; x < canvas_width; ++x) {
            if (c.at<cv::Vec3b>(viewers_y + 40, x) == white) {
                if (left < 0) left = x;
                right = x;
            }
        }
        EXPECT_GE(right - left + 1, least_width);
        // The help line's row stays free.
        EXPECT_TRUE(all_equal(c, cv::Rect(1030, 770, 410, 5), background));
    }
}

TEST(CanvasOverlays, QrCodeDrawnAnywhereOrNotAtAll) {
    cv::Mat canvas(300, 300, CV_8UC3, cv::Scalar(24, 24, 24));
    const cv::Rect drawn = draw_qr_code(canvas, "http://10.0.0.5:8080/clip/20240131_142501", cv::Rect(40, 30, 250, 260));
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.tl(), cv::Point(40, 30));
    EXPECT_EQ(decode_qr(canvas, cv::Rect(0, 0, 300, 300)), "http://10.0.0.5:8080/clip/20240131_142501\n");
    // Too small an area, or one outside the canvas: nothing drawn at all.
    cv::Mat untouched(300, 300, CV_8UC3, cv::Scalar(24, 24, 24));
    EXPECT_TRUE(draw_qr_code(untouched, "http://10.0.0.5:8080/", cv::Rect(0, 0, 40, 40)).empty());
    EXPECT_TRUE(draw_qr_code(untouched, "http://10.0.0.5:8080/", cv::Rect(200, 200, 200, 200)).empty());
    EXPECT_TRUE(all_equal(untouched, cv::Rect(0, 0, 300, 300), background));
}

TEST(CanvasOverlays, TimelineStripPositionMarkAndLeadIn) {
    struct StripCase {
        int start, end, trigger, position;
    } cases[] = {
        {0, 1000, 0, 0},        // today's clip: no lead-in, the mark at the start
        {0, 1000, 0, 500},
        {-50, 1000, 0, -50},    // a lead-in before the request
        {-50, 1000, 0, 700},
        {0, 1000, 100, 420},    // a pre-trigger: the request 100 ms into the clip
        {-50, 2000, 0, 2000},   // the end
        {-50, 1000, 0, 5000},   // out of range holds at the edge
    };
    for (const StripCase& sc : cases) {
        SCOPED_TRACE(std::to_string(sc.start) + " " + std::to_string(sc.position));
        Fixture f;
        f.values.mode = Mode::playback;
        f.values.clip_start_ms = sc.start;
        f.values.clip_length_ms = sc.end;
        f.values.trigger_ms = sc.trigger;
        f.values.t = sc.position;
        const cv::Mat& c = f.draw();
        const int px = strip_x(f.values, std::min(sc.position, sc.end));
        const int above = timeline_bar.y - 4;  // only the position marker reaches here
        EXPECT_EQ(c.at<cv::Vec3b>(above, px), white);
        EXPECT_EQ(c.at<cv::Vec3b>(above, px - 6), background);
        if (px + 6 < canvas_width) {
            EXPECT_EQ(c.at<cv::Vec3b>(above, px + 6), background);
        }
        const int mx = strip_x(f.values, sc.trigger);
        const int under = timeline_bar.br().y + 8;
        if (std::abs(mx - px) > 10) {
            EXPECT_EQ(c.at<cv::Vec3b>(under, mx), mark_colour);
            EXPECT_EQ(c.at<cv::Vec3b>(timeline_bar.y + 15, mx), mark_colour);
        }
        const cv::Vec3b lead_in = c.at<cv::Vec3b>(timeline_bar.y + 15, timeline_bar.x + 8);
        const cv::Vec3b bar = c.at<cv::Vec3b>(timeline_bar.y + 15, timeline_bar.br().x - 20);
        EXPECT_EQ(lead_in != bar, sc.start < sc.trigger);
    }
    // No strip outside playback.
    Fixture live;
    EXPECT_TRUE(all_equal(live.draw(), timeline_bar, background));
}

TEST(CanvasOverlays, ReplayCueOnlyInPlayback) {
    cv::Mat picture(600, 800, CV_8UC1, cv::Scalar(100));
    const cv::Point box(replay_cue_box.x + 3, replay_cue_box.y + 3);
    // Left of the middle of the box: inside the play triangle, between the
    // pause bars.
    const cv::Point middle(replay_cue_box.x + 18 + 22, replay_cue_box.y + replay_cue_box.height / 2);
    struct CueCase {
        Mode mode;
        bool playing;
        cv::Vec3b at_box, at_middle;
    } cases[] = {
        {Mode::live, true, {100, 100, 100}, {100, 100, 100}},
        {Mode::recording, true, {100, 100, 100}, {100, 100, 100}},
        {Mode::playback, true, {0, 0, 0}, {255, 255, 255}},
        {Mode::playback, false, {0, 0, 0}, {0, 0, 0}},
    };
    for (const CueCase& cc : cases) {
        SCOPED_TRACE(static_cast<int>(cc.mode) * 2 + cc.playing);
        Fixture f;
        f.values.mode = cc.mode;
        f.values.playing = cc.playing;
        const cv::Mat& c = f.draw(picture);
        EXPECT_EQ(c.at<cv::Vec3b>(box), cc.at_box);
        EXPECT_EQ(c.at<cv::Vec3b>(middle), cc.at_middle);
        // The picture's top-left corner, where frame stamps sit, stays clear.
        EXPECT_TRUE(all_equal(c, cv::Rect(20, 20, 300, 200), cv::Vec3b(100, 100, 100)));
    }
}

TEST(CanvasOverlays, ReplayCueHoldsItsLongestLabel) {
    cv::Mat picture(600, 800, CV_8UC1, cv::Scalar(100));
    for (const char* label : {"1/1000", "real time"}) {
        SCOPED_TRACE(label);
        Fixture f;
        f.values.mode = Mode::playback;
        f.values.speed_label = label;
        const cv::Mat& c = f.draw(picture);
        const int row = replay_cue_box.y + 2;
        int left = replay_cue_box.br().x - 1;
        while (left > 20 && c.at<cv::Vec3b>(row, left - 1) == cv::Vec3b(0, 0, 0)) --left;
        EXPECT_LE(left, replay_cue_box.x);
        // Nothing of the cue outside its box: picture to its left and right.
        const cv::Vec3b grey(100, 100, 100);
        EXPECT_TRUE(all_equal(c, cv::Rect(20, replay_cue_box.y, left - 20, replay_cue_box.height), grey));
        EXPECT_TRUE(all_equal(c, cv::Rect(replay_cue_box.br().x, 20, 1020 - replay_cue_box.br().x, 200), grey));
    }
}

TEST(CanvasOverlays, NoCameraLabelAndHint) {
    Fixture f;
    f.values.camera_ok = true;
    cv::Mat with = f.draw().clone();
    f.values.camera_ok = false;
    cv::Mat without = f.draw().clone();
    // "NO CAMERA" reaches far further right than "LIVE", in the label's colour.
    const cv::Rect beyond_live(1200, 95, 200, 40);
    EXPECT_TRUE(all_equal(with, beyond_live, background));
    double brightest = 0;
    cv::minMaxLoc(without(beyond_live).reshape(1), nullptr, &brightest);
    EXPECT_EQ(brightest, 235);
    // The hint under the picture message, only without a camera.
    const cv::Rect hint(320, 430, 500, 30);
    EXPECT_TRUE(all_equal(with, hint, cv::Vec3b(50, 50, 50)));
    EXPECT_FALSE(all_equal(without, hint, cv::Vec3b(50, 50, 50)));
    // The label stays what the mode says while recording or playing.
    f.values.mode = Mode::recording;
    EXPECT_TRUE(all_equal(f.draw(), beyond_live, background));
}

TEST(CanvasOverlays, ScreenshotNotice) {
    Fixture f;
    // Above the title, where nothing else is.
    const cv::Rect row(1030, 10, 410, 30);
    EXPECT_TRUE(all_equal(f.draw(), row, background));
    f.values.notice = "saved shot_20240131_142501.png";
    const cv::Mat& c = f.draw();
    EXPECT_FALSE(all_equal(c, row, background));
    EXPECT_TRUE(all_equal(c, cv::Rect(1030, 40, 410, 4), background));  // clear of the title
}

// Drawing only what changed must give the canvas a full drawing gives.
TEST(CanvasOverlays, UpdatesMatchAFullDrawing) {
    cv::Mat first(600, 800, CV_8UC1, cv::Scalar(60));
    cv::Mat second(600, 800, CV_8UC1, cv::Scalar(140));
    Fixture f;
    f.addresses.push_back("192.168.1.2");
    f.values.mode = Mode::playback;
    EXPECT_TRUE(update_canvas(f.window, first, true, f.values));
    EXPECT_FALSE(update_canvas(f.window, first, false, f.values));  // nothing changed
    // Only the picture, then only a value, then a value the picture area shows.
    EXPECT_TRUE(update_canvas(f.window, second, true, f.values));
    f.values.viewer_count = 1;
    f.values.t = static_cast<int>(position_ms(0.25));
    EXPECT_TRUE(update_canvas(f.window, second, false, f.values));
    f.values.playing = false;
    EXPECT_TRUE(update_canvas(f.window, second, false, f.values));
    Fixture full;
    full.addresses = f.addresses;
    full.values = f.values;
    full.values.addresses = &f.addresses;
    EXPECT_EQ(cv::norm(f.window.canvas, full.draw(second)), 0.0);
    // A position change below a millisecond shows nothing new.
    f.values.t = static_cast<int>(position_ms(0.2504));
    EXPECT_FALSE(update_canvas(f.window, second, false, f.values));
}

}  // namespace
