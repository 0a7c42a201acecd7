/*
 * Draws what is laid over a picture: a darkened band along the bottom with the time relative to
 * the request, a replay cue at the band's right end, and a REC label at the top. Sizes follow the
 * picture's height, so the overlays keep their proportions at any resolution. The band and the cue
 * both take their place from time_band, which keeps them aligned. The cue does not darken what
 * lies under it, so the band has to be drawn first. Drawing changes the given picture, except
 * through stream_picture, which works on a copy.
 */
#include "display/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>

namespace {

// Sizes at the canvas's picture area (1000 x 750); other pictures scale them
// with their height.
const double unit_height = 750.0;
const int band_height = 64;
const int band_margin = 18;
const int rec_margin = 16;
// What the band leaves of the picture under it: enough to follow the motion,
// dark enough for white text.
const double band_brightness = 0.4;

const cv::Scalar white(255, 255, 255);
// Channels are in OpenCV's usual blue, green, red order.
const cv::Scalar rec_red(60, 60, 255);

// Thickness stays at 1 or more, since a small picture would round it to 0: 2 at factor 0.2 is 0.4.
TextStyle scaled(const TextStyle& style, double factor) {
    return TextStyle{style.scale * factor,
                     std::max(1, static_cast<int>(std::lround(style.thickness * factor)))};
}

double factor_of(const cv::Size& picture) { return picture.height / unit_height; }

void darken(cv::Mat& picture, const cv::Rect& r) {
    // This view shares the picture's pixels, so the scaling below darkens the picture itself.
    // Clipping comes first because OpenCV rejects a region that reaches outside; the type -1 keeps
    // the format, so the result goes back into the same memory.
    cv::Mat area = picture(r & cv::Rect(0, 0, picture.cols, picture.rows));
    area.convertTo(area, -1, band_brightness, 0.0);
}

}  // namespace

std::string request_time_text(int ms_from_request) {
    char text[32];
    // The signed format below would give "+0 ms" here.
    if (ms_from_request == 0) return "0 ms";
    std::snprintf(text, sizeof text, "%+d ms", ms_from_request);
    return text;
}

TimeBand time_band(const cv::Size& picture, const LoopView& view) {
    const double f = factor_of(picture);
    TimeBand b;
    // A picture 480 high has factor 0.64, so the band is 41 high and starts at row 439.
    const int height = std::max(1, static_cast<int>(std::lround(band_height * f)));
    b.band = cv::Rect(0, std::max(0, picture.height - height), picture.width, std::min(height, picture.height));
    b.text = request_time_text(view.t - view.trigger_ms);
    b.style = scaled(picture_time_text, f);
    b.text_height = text_size(b.text, b.style).height;
    // y is the text's lower edge, centred in the band: with a band of 64 from row 686 and text 20
    // high it is 728, leaving 22 above and below.
    b.origin = cv::Point(static_cast<int>(std::lround(band_margin * f)),
                         b.band.y + (b.band.height + b.text_height) / 2);
    return b;
}

void draw_time_band(cv::Mat& picture, const LoopView& view) {
    if (view.mode != Mode::playback || picture.empty()) return;
    const TimeBand b = time_band(picture.size(), view);
    darken(picture, b.band);
    draw_text(picture, b.text, b.origin.x, b.origin.y, b.style, white);
}

cv::Rect draw_replay_cue(cv::Mat& picture, const LoopView& view) {
    const TimeBand b = time_band(picture.size(), view);
    const double f = factor_of(picture.size());
    const TextStyle style = scaled(cue_text, f);
    const cv::Size label = text_size(view.speed_label, style);
    const int icon = std::max(4, static_cast<int>(std::lround(b.band.height * 0.45)));
    const int gap = static_cast<int>(std::lround(12 * f));
    // Laid out from the right margin leftwards, so a longer speed label pushes the icon left
    // instead of running off the picture.
    const int right = picture.cols - static_cast<int>(std::lround(band_margin * f));
    const int label_x = right - label.width;
    const int icon_x = label_x - gap - icon;
    const int top = b.band.y + (b.band.height - icon) / 2;
    if (view.playing) {
        const cv::Point triangle[3] = {cv::Point(icon_x, top), cv::Point(icon_x, top + icon),
                                       cv::Point(icon_x + icon * 7 / 8, top + icon / 2)};
        cv::fillConvexPoly(picture, triangle, 3, white, cv::LINE_AA);
    } else {
        const int bar = std::max(2, icon / 3);
        cv::rectangle(picture, cv::Rect(icon_x, top, bar, icon), white, cv::FILLED, cv::LINE_8);
        cv::rectangle(picture, cv::Rect(icon_x + icon - bar, top, bar, icon), white, cv::FILLED,
                      cv::LINE_8);
    }
    draw_text(picture, view.speed_label, label_x, b.band.y + (b.band.height + label.height) / 2, style,
              white);
    // The area covered by the cue: the icon joined with the label's width over the band's full
    // height.
    return cv::Rect(icon_x, top, right - icon_x, icon) | cv::Rect(label_x, b.band.y, label.width, b.band.height);
}

cv::Rect draw_rec_label(cv::Mat& picture) {
    const double f = factor_of(picture.size());
    const TextStyle style = scaled(rec_text, f);
    const cv::Size label = text_size("REC", style);
    const int pad = static_cast<int>(std::lround(12 * f));
    // A radius of half the text height makes the dot about as tall as the letters.
    const int dot = label.height / 2;
    const int width = pad + 2 * dot + pad + label.width + pad;
    const int height = label.height + 2 * pad;
    const cv::Rect box(picture.cols - static_cast<int>(std::lround(rec_margin * f)) - width, 0, width, height);
    darken(picture, box);
    cv::circle(picture, cv::Point(box.x + pad + dot, box.y + pad + label.height / 2), dot, rec_red,
               cv::FILLED, cv::LINE_AA);
    draw_text(picture, "REC", box.x + pad + 2 * dot + pad, box.y + pad + label.height, style, rec_red);
    return box;
}

// The result refers to either picture or banded, so it is valid only while that one lives, and the
// next call with the same banded overwrites it. Outside playback nothing is copied.
const cv::Mat& stream_picture(cv::Mat& banded, const cv::Mat& picture, const LoopView& view) {
    if (view.mode != Mode::playback || picture.empty()) return picture;
    picture.copyTo(banded);
    draw_time_band(banded, view);
    return banded;
}
