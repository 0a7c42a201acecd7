// What the window draws for an audience: the tablet address as a QR code,
// the timeline strip, the time band and the replay cue in playback, REC while
// recording, the missing camera, the screenshot notice, and drawing only
// what changed.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "app/timeline.h"
#include "canvas_fixture.h"
#include "display/overlays.h"
#include "display/qr_code.h"
#include "display/timeline_strip.h"
#include "qr_reader.h"

namespace {

const cv::Vec3b background(24, 24, 24);
const cv::Vec3b white(255, 255, 255);
const cv::Vec3b grey(100, 100, 100);
const cv::Vec3b mark_colour(0, 170, 255);

TEST(CanvasOverlays, QrCodeOfTheFirstAddressDecodes) {
    // Smaller with more address lines above it, but still a few centimetres
    // on any screen.
    for (auto [count, least_width] : {std::pair<size_t, int>{1, 220}, {3, 160}}) {
        SCOPED_TRACE(count);
        CanvasFixture f;
        for (size_t i = 0; i < count; ++i) f.addresses.push_back("192.168.10." + std::to_string(i + 21));
        const cv::Mat& c = f.draw();
        const int viewers_y = 464 + 30 * static_cast<int>(count);
        // The lower side panel, from under the viewers line to the picture
        // area's bottom: the code and nothing else.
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

// The clip's code for visitors, and the presenter's keyed one, decode; the
// clip's is large enough for a phone across the booth.
TEST(CanvasOverlays, QrCodesOfTheClipAndThePresenter) {
    const std::string clip = "http://192.168.10.21:8080/clips/clip_20261221_010203";
    for (bool presenter : {false, true}) {
        SCOPED_TRACE(presenter);
        CanvasFixture f;
        f.addresses = {"192.168.10.21", "10.1.2.3"};
        f.playback(300);
        f.values.save_line = "saved clip_20261221_010203.avi";
        f.values.clip_page_url = clip;
        f.key = "0123456789abcdef01234567";
        f.values.key_shown = presenter;
        const cv::Mat& c = f.draw();
        const cv::Rect lower(1040, 425, 400, 345);
        EXPECT_EQ(decode_qr(c, lower),
                  (presenter ? "http://192.168.10.21:8080/?k=0123456789abcdef01234567" : clip) + "\n");
        if (!presenter) {
            int width = 0;
            for (int x = panel_x; x < canvas_width; ++x) width += c.at<cv::Vec3b>(440, x) == white;  // in the quiet zone
            EXPECT_GE(width, 240);
        }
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
        int end, trigger, position;
    } cases[] = {
        {1000, 0, 0},        // no pre-trigger: the mark at the start, where playback begins
        {1000, 0, 500},
        {1050, 50, 0},       // a lead-in before the request
        {1050, 50, 750},
        {1000, 100, 420},    // a pre-trigger: the request 100 ms into the clip
        {1000, 1000, 999},   // all of the clip before the request
        {2050, 50, 2050},    // the end
        {1050, 50, 5050},    // out of range holds at the edge
    };
    const cv::Rect& bar = timeline_bar;
    for (const StripCase& sc : cases) {
        SCOPED_TRACE(std::to_string(sc.end) + " " + std::to_string(sc.trigger) + " " + std::to_string(sc.position));
        CanvasFixture f;
        f.playback(sc.position, sc.trigger);
        f.values.clip_length_ms = sc.end;
        f.values.out_ms = sc.end - 1;
        const cv::Mat& c = f.draw();
        const int px = strip_x(f.values, std::min(sc.position, sc.end));
        const int mx = strip_x(f.values, sc.trigger);
        // The position: white just above the bar, narrow enough that the
        // request's mark shows beside it where the two meet.
        EXPECT_EQ(c.at<cv::Vec3b>(bar.y - 4, px), white);
        if (std::abs(mx - px) > 8) {
            EXPECT_EQ(c.at<cv::Vec3b>(bar.y - 4, px - 6), background);
        }
        // The mark stands out above the position's reach and has its
        // triangle under the bar, whatever the position.
        EXPECT_EQ(c.at<cv::Vec3b>(bar.y - 10, mx), mark_colour);
        EXPECT_EQ(c.at<cv::Vec3b>(bar.y - 10, mx - 2), mark_colour);
        EXPECT_EQ(c.at<cv::Vec3b>(bar.br().y + 12, mx), mark_colour);
        if (std::abs(mx - px) <= 1) {
            EXPECT_EQ(c.at<cv::Vec3b>(bar.y + 20, mx + 2), mark_colour);
        }
        // The lead-in's colour up to the mark (clear of the mark's width).
        const bool lead_in = c.at<cv::Vec3b>(bar.y + 15, bar.x + 8) == cv::Vec3b(120, 90, 40);
        EXPECT_EQ(lead_in, 0 < sc.trigger && mx > bar.x + 10);
        // The legend: "request" under the mark, the lead-in named when there
        // is one, the end's time; apart, inside the panel, above the tablet.
        const StripLabels labels = strip_labels(f.values);
        EXPECT_LE(labels.request.x, mx);
        EXPECT_GE(labels.request.br().x, std::min(mx, bar.br().x));
        EXPECT_EQ(labels.lead_in.empty(), 0 >= sc.trigger);
        EXPECT_TRUE((labels.lead_in & labels.end).empty());
        for (const cv::Rect& r : {labels.request, labels.lead_in, labels.end}) {
            if (r.empty()) continue;
            EXPECT_GE(r.x, panel_x - 10);
            EXPECT_LE(r.br().x, canvas_width);
            EXPECT_LT(r.br().y + 8, 420 - 17) << "clear of the tablet heading";
        }
    }
    // No strip outside playback.
    CanvasFixture live;
    EXPECT_TRUE(all_equal(live.draw(), bar, background));
}

TEST(CanvasOverlays, LoopRangeMarksOnlyWithARange) {
    const cv::Vec3b range_colour(110, 230, 110);
    CanvasFixture f;
    f.playback(500);
    EXPECT_EQ(count_colour(f.draw(), timeline_click_area, range_colour), 0);
    f.values.in_ms = 200;
    f.values.out_ms = 599;
    const cv::Mat& c = f.draw();
    const int in = strip_x(f.values, 200), out = strip_x(f.values, 600);
    EXPECT_EQ(c.at<cv::Vec3b>(timeline_bar.y + 30, in), range_colour);
    EXPECT_EQ(c.at<cv::Vec3b>(timeline_bar.y + 30, out), range_colour);
    // Outside the range the bar is dimmed.
    EXPECT_LT(c.at<cv::Vec3b>(timeline_bar.y + 30, in - 20)[0], c.at<cv::Vec3b>(timeline_bar.y + 30, in + 20)[0]);
}

// In playback the time lies on a translucent band at the picture's bottom
// edge, with the cue at its right end; the rest of the picture is the
// camera's. Nothing of it in live or while recording.
TEST(CanvasOverlays, TimeBandAndCueOnlyInPlayback) {
    cv::Mat picture(600, 800, CV_8UC1, cv::Scalar(100));
    const int band_top = picture_area.br().y - time_band(picture_area.size(), LoopView()).band.height;
    const cv::Rect above_band(picture_area.x, picture_area.y, picture_area.width, band_top - picture_area.y);
    const cv::Rect band(picture_area.x, band_top, picture_area.width, picture_area.br().y - band_top);
    struct CueCase {
        Mode mode;
        bool playing;
    } cases[] = {{Mode::live, true}, {Mode::recording, true}, {Mode::playback, true}, {Mode::playback, false}};
    for (const CueCase& cc : cases) {
        SCOPED_TRACE(static_cast<int>(cc.mode) * 2 + cc.playing);
        CanvasFixture f;
        f.values.mode = cc.mode;
        f.values.playing = cc.playing;
        f.values.t = 37;
        const cv::Mat& c = f.draw(picture);
        const bool shown = cc.mode == Mode::playback;
        // REC sits at the top edge while recording; otherwise the picture
        // above the band is untouched.
        if (cc.mode != Mode::recording) {
            EXPECT_TRUE(all_equal(c, above_band, grey));
        }
        EXPECT_EQ(all_equal(c, band, grey), !shown);
        if (!shown) continue;
        // Translucent: the picture shows through, darker; white text on it.
        EXPECT_EQ(c.at<cv::Vec3b>(band.y + 2, band.x + band.width / 2), cv::Vec3b(40, 40, 40));
        EXPECT_GT(count_colour(c, cv::Rect(band.x, band.y, 400, band.height), white), 300) << "the time";
        const int cue = count_colour(c, cv::Rect(band.br().x - 300, band.y, 300, band.height), white);
        EXPECT_GT(cue, 300) << "the cue";
        // Play and pause differ.
        CanvasFixture other;
        other.values = f.values;
        other.values.addresses = &other.addresses;
        other.values.control_key = &other.key;
        other.values.playing = !cc.playing;
        EXPECT_GT(cv::norm(c(band), other.draw(picture)(band)), 0.0);
    }
}

TEST(CanvasOverlays, RecIsRedOnThePicturesTopEdgeWhileRecording) {
    cv::Mat picture(600, 800, CV_8UC1, cv::Scalar(100));
    const cv::Rect top_edge(picture_area.x, picture_area.y, picture_area.width, 70);
    for (Mode mode : {Mode::live, Mode::recording, Mode::playback}) {
        SCOPED_TRACE(static_cast<int>(mode));
        CanvasFixture f;
        f.values.mode = mode;
        const cv::Mat& c = f.draw(picture);
        const int red = count_colour(c, top_edge, cv::Vec3b(60, 60, 255));
        if (mode == Mode::recording) {
            EXPECT_GT(red, 500);
        } else {
            EXPECT_EQ(red, 0);
        }
    }
}

TEST(CanvasOverlays, AutoAndReplayBesideTheMode) {
    const cv::Vec3b auto_colour(170, 200, 150), replay_colour(90, 200, 255);
    struct AutoCase {
        Mode mode;
        bool playing;
        bool camera;
        int auto_state;
    } cases[] = {
        {Mode::live, true, true, 0},  {Mode::live, true, true, 1},       {Mode::playback, false, true, 1},
        {Mode::playback, true, true, 2}, {Mode::live, true, false, 1},   // beside "NO CAMERA" it goes under it
    };
    for (const AutoCase& ac : cases) {
        SCOPED_TRACE(static_cast<int>(ac.mode) * 10 + ac.auto_state);
        CanvasFixture f;
        f.values.mode = ac.mode;
        f.values.playing = ac.playing;
        f.values.camera_ok = ac.camera;
        f.values.auto_state = ac.auto_state;
        const cv::Mat& c = f.draw();
        const cv::Rect beside(panel_x, 90, canvas_width - panel_x, 100);
        EXPECT_EQ(count_colour(c, beside, auto_colour) > 100, ac.auto_state == 1);
        EXPECT_EQ(count_colour(c, beside, replay_colour) > 100, ac.auto_state == 2);
        // Nothing runs off the canvas's right edge.
        EXPECT_TRUE(all_equal(c, cv::Rect(canvas_width - 6, 90, 6, 100), background));
    }
}

TEST(CanvasOverlays, NoCameraLabelAndHint) {
    CanvasFixture f;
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
    CanvasFixture f;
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
    CanvasFixture f;
    f.addresses.push_back("192.168.1.2");
    f.values.mode = Mode::playback;
    EXPECT_EQ(update_canvas(f.window, first, true, f.values), CanvasChange::all);
    EXPECT_EQ(update_canvas(f.window, first, false, f.values), CanvasChange::none);
    // A new zoom changes only the picture; the mouse's view follows it.
    f.values.zoom = 2;
    EXPECT_EQ(update_canvas(f.window, second, true, f.values), CanvasChange::picture);
    EXPECT_EQ(f.window.drawn_view.zoom, 2);
    // A playing clip: the upper panel and the band over the picture.
    f.values.t = static_cast<int>(position_ms(0.25));
    EXPECT_EQ(update_canvas(f.window, second, false, f.values), CanvasChange::top);
    f.values.playing = false;
    f.values.in_ms = 100;
    EXPECT_EQ(update_canvas(f.window, second, false, f.values), CanvasChange::top);
    // The lower panel: all of it.
    f.values.viewer_count = 1;
    EXPECT_EQ(update_canvas(f.window, second, false, f.values), CanvasChange::all);
    f.values.t = 300;
    f.values.save_line = "saving 12 %";
    EXPECT_EQ(update_canvas(f.window, first, true, f.values), CanvasChange::all);
    f.values.t = 301;
    EXPECT_EQ(update_canvas(f.window, first, true, f.values), CanvasChange::top);
    CanvasFixture full;
    full.addresses = f.addresses;
    full.values = f.values;
    full.values.addresses = &full.addresses;
    full.values.control_key = &full.key;
    cv::Mat updated;
    canvas_bgr(f.window, updated);
    EXPECT_EQ(cv::norm(updated, full.draw(first)), 0.0);
    // A position change below a millisecond shows nothing new.
    f.values.t = static_cast<int>(position_ms(0.3014));
    EXPECT_EQ(update_canvas(f.window, first, false, f.values), CanvasChange::none);
}

}  // namespace
