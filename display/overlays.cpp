#include "display/overlays.h"

#include <algorithm>
#include <cstdio>

#include <opencv2/imgproc.hpp>

const cv::Rect timeline_bar(panel_x, 314, 360, 24);
// Top right: the top-left corner is where cameras and the emulator stamp
// frame numbers, which a cue must not hide.
const cv::Rect replay_cue_box(1020 - 16 - 300, 32, 300, 80);

namespace {

const cv::Scalar white(255, 255, 255);
const cv::Scalar bar_colour(70, 70, 70);
const cv::Scalar lead_in_colour(120, 90, 40);
const cv::Scalar mark_colour(0, 170, 255);
const cv::Scalar label_colour(180, 180, 180);

// Pixel column of a clip time, clamped to the bar.
int bar_x(const LoopView& v, int ms) {
    const int span = std::max(v.clip_length_ms - v.clip_start_ms, 1);
    const long long offset = std::clamp<long long>(ms - static_cast<long long>(v.clip_start_ms), 0, span);
    return timeline_bar.x + static_cast<int>(offset * (timeline_bar.width - 1) / span);
}

void label(cv::Mat& canvas, const char* text, int x, int y) {
    cv::putText(canvas, text, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, 0.55, label_colour, 2,
                cv::LINE_AA, false);
}

}  // namespace

void draw_replay_cue(cv::Mat& canvas, const LoopView& view) {
    // Wider to the left for a long label ("real time"), the right edge fixed.
    int baseline = 0;
    const cv::Size label = cv::getTextSize(view.speed_label, cv::FONT_HERSHEY_SIMPLEX, 1.5, 3, &baseline);
    const int width = std::max(replay_cue_box.width, 18 + 68 + label.width + 18);
    const cv::Rect box(replay_cue_box.br().x - width, replay_cue_box.y, width, replay_cue_box.height);
    cv::rectangle(canvas, box, cv::Scalar(0, 0, 0), cv::FILLED, cv::LINE_8);
    const int top = box.y + 14;
    const int height = box.height - 28;
    const int left = box.x + 18;
    if (view.playing) {
        const cv::Point triangle[3] = {cv::Point(left, top), cv::Point(left, top + height),
                                       cv::Point(left + height * 7 / 8, top + height / 2)};
        cv::fillConvexPoly(canvas, triangle, 3, white, cv::LINE_8);
    } else {
        cv::rectangle(canvas, cv::Rect(left, top, 16, height), white, cv::FILLED, cv::LINE_8);
        cv::rectangle(canvas, cv::Rect(left + 28, top, 16, height), white, cv::FILLED, cv::LINE_8);
    }
    cv::putText(canvas, view.speed_label, cv::Point(left + 68, top + height - 4),
                cv::FONT_HERSHEY_SIMPLEX, 1.5, white, 3, cv::LINE_AA, false);
}

void draw_timeline_strip(cv::Mat& canvas, const LoopView& view) {
    const cv::Rect& bar = timeline_bar;
    cv::rectangle(canvas, bar, bar_colour, cv::FILLED, cv::LINE_8);
    const int mark = bar_x(view, view.trigger_ms);
    if (mark > bar.x) {
        cv::rectangle(canvas, cv::Rect(bar.x, bar.y, mark - bar.x, bar.height), lead_in_colour,
                      cv::FILLED, cv::LINE_8);
    }
    // The request's mark: a line through the bar and a triangle under it.
    cv::rectangle(canvas, cv::Rect(mark - 1, bar.y, 3, bar.height), mark_colour, cv::FILLED,
                  cv::LINE_8);
    const cv::Point under[3] = {cv::Point(mark, bar.y + bar.height + 1),
                                cv::Point(mark - 7, bar.y + bar.height + 11),
                                cv::Point(mark + 7, bar.y + bar.height + 11)};
    cv::fillConvexPoly(canvas, under, 3, mark_colour, cv::LINE_8);
    const int position = bar_x(view, view.t);
    cv::rectangle(canvas, cv::Rect(position - 2, bar.y - 6, 5, bar.height + 12), white, cv::FILLED,
                  cv::LINE_8);

    char text[32];
    std::snprintf(text, sizeof text, "%d ms", view.clip_start_ms);
    label(canvas, text, bar.x, bar.y + bar.height + 30);
    std::snprintf(text, sizeof text, "%d ms", view.clip_length_ms);
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, 0.55, 2, &baseline);
    label(canvas, text, bar.x + bar.width - size.width, bar.y + bar.height + 30);
}
