/*
 * Maps clip times to pixel columns of a fixed bar and back, and draws the strip from that mapping.
 * strip_x places the lead-in, brackets, mark and position; strip_ms does the reverse for a pixel
 * column. strip_labels only measures, and draw_timeline_strip takes its label positions from it,
 * so the rectangles it reports are the ones used. Drawing goes from back to front, so the order of
 * the steps decides what stays visible.
 */
#include "display/timeline_strip.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "display/canvas_layout.h"
#include "display/overlays.h"
#include "display/text.h"

const cv::Rect timeline_bar(panel_x, 300, 370, 48);
// The marks reach 14 above the bar and 18 under it (the request's triangle).
const cv::Rect timeline_click_area(timeline_bar.x - 10, timeline_bar.y - 14, timeline_bar.width + 20,
                                   timeline_bar.height + 32);

namespace {

const cv::Scalar white(255, 255, 255);
const cv::Scalar bar_colour(70, 70, 70);
const cv::Scalar lead_in_colour(120, 90, 40);
const cv::Scalar lead_in_label_colour(230, 180, 110);
const cv::Scalar mark_colour(0, 170, 255);
const cv::Scalar range_colour(110, 230, 110);
const cv::Scalar label_colour(180, 180, 180);

// Labels above the bar (the lead-in, the end) and under the mark.
const int above_gap = 16;
// The triangle under the request's mark starts below the position's marker.
const int triangle_top = 6;
const int triangle_height = 11;

// out_ms is the last ms inside the range: a whole clip of 1000 ms has in_ms 0 and out_ms 999, and
// gets no brackets.
bool has_range(const LoopView& v) { return v.in_ms > 0 || v.out_ms < v.clip_length_ms - 1; }

bool has_lead_in(const LoopView& v) { return v.trigger_ms > 0; }

std::string end_text(const LoopView& v) { return request_time_text(v.clip_length_ms - v.trigger_ms); }

}  // namespace

// The product is 64-bit because ms times 369 overflows an int beyond about 5.8 million ms. In a
// 1000 ms clip, 500 gives offset 184, rounded down, and 1000 gives 369, the bar's last column. A
// span of at least 1 keeps an empty clip from dividing by zero.
int strip_x(const LoopView& v, int ms) {
    const int span = std::max(v.clip_length_ms, 1);
    const long long offset = std::clamp<long long>(ms, 0, span);
    return timeline_bar.x + static_cast<int>(offset * (timeline_bar.width - 1) / span);
}

// Not an exact inverse of strip_x, as one column of a 1000 ms clip spans about 2.7 ms: offset 184
// gives 499. The clamp handles columns beside the bar, and turns the last column's 1000 into 999.
int strip_ms(const LoopView& v, int x) {
    const int span = std::max(v.clip_length_ms, 1);
    const double offset = static_cast<double>(x - timeline_bar.x) * span / (timeline_bar.width - 1);
    const long long ms = std::llround(offset);
    return static_cast<int>(std::clamp<long long>(ms, 0, std::max(v.clip_length_ms - 1, 0)));
}

StripLabels strip_labels(const LoopView& v) {
    const cv::Rect& bar = timeline_bar;
    StripLabels labels;
    const int above = bar.y - above_gap;
    if (has_lead_in(v)) {
        const cv::Size size = text_size("lead-in", time_line_text);
        labels.lead_in = cv::Rect(bar.x, above - size.height, size.width, size.height);
    }
    const cv::Size end = text_size(end_text(v), time_line_text);
    labels.end = cv::Rect(bar.br().x - end.width, above - end.height, end.width, end.height);
    const cv::Size request = text_size("request", time_line_text);
    const int mark = strip_x(v, v.trigger_ms);
    // Centred under the mark, except where that would pass the bar's right edge or start more than
    // 8 pixels left of the bar.
    const int left = std::clamp(mark - request.width / 2, bar.x - 8, bar.br().x - request.width);
    const int top = bar.br().y + triangle_top + triangle_height + 2;
    labels.request = cv::Rect(left, top, request.width, request.height);
    return labels;
}

void draw_timeline_strip(cv::Mat& canvas, const LoopView& view) {
    const cv::Rect& bar = timeline_bar;
    cv::rectangle(canvas, bar, bar_colour, cv::FILLED, cv::LINE_8);
    const int mark = strip_x(view, view.trigger_ms);
    if (mark > bar.x) {
        cv::rectangle(canvas, cv::Rect(bar.x, bar.y, mark - bar.x, bar.height), lead_in_colour,
                      cv::FILLED, cv::LINE_8);
    }
    if (has_range(view)) {
        // Outside the loop range the bar is dimmed; brackets at both ends.
        const int in = strip_x(view, view.in_ms);
        // One past out_ms, since that ms still belongs to the range. With out_ms at the clip's
        // last ms this is the bar's last column, and the bracket covers the single column dimmed
        // there.
        const int out = strip_x(view, view.out_ms + 1);
        for (const cv::Rect& outside : {cv::Rect(bar.x, bar.y, in - bar.x, bar.height),
                                        cv::Rect(out, bar.y, bar.br().x - out, bar.height)}) {
            if (outside.width <= 0) continue;
            // part shares the canvas's pixels and keeps their type, so convertTo writes in place:
            // the lead-in's 120 becomes 54. This comes after the lead-in's fill, to dim it too,
            // and before the brackets, which stay bright.
            cv::Mat part = canvas(outside);
            part.convertTo(part, -1, 0.45, 0.0);
        }
        for (int x : {in, out}) {
            const int inward = x == in ? 1 : -1;
            cv::rectangle(canvas, cv::Rect(x - 1, bar.y - 8, 3, bar.height + 16), range_colour,
                          cv::FILLED, cv::LINE_8);
            for (int y : {bar.y - 8, bar.br().y + 5}) {
                // The arm is 10 wide and includes column x: from x to x + 9 when it points right,
                // from x - 9 to x when it points left.
                const int x0 = std::min(x, x + inward * 9);
                cv::rectangle(canvas, cv::Rect(x0, y, 10, 3), range_colour, cv::FILLED, cv::LINE_8);
            }
        }
    }
    // The request's mark, standing out above the bar; then the position,
    // narrower, so that the mark still shows on both sides where the two
    // meet (at the clip's start without a pre-trigger, where playback
    // begins); then a triangle under the mark, below the position's reach.
    cv::rectangle(canvas, cv::Rect(mark - 2, bar.y - 14, 5, bar.height + 14), mark_colour,
                  cv::FILLED, cv::LINE_8);
    const int position = strip_x(view, view.t);
    cv::rectangle(canvas, cv::Rect(position - 1, bar.y - 6, 3, bar.height + 12), white, cv::FILLED,
                  cv::LINE_8);
    // Row 354, just under the position marker's last row, 353.
    const int apex = bar.br().y + triangle_top;
    const cv::Point under[3] = {cv::Point(mark, apex), cv::Point(mark - 8, apex + triangle_height),
                                cv::Point(mark + 8, apex + triangle_height)};
    cv::fillConvexPoly(canvas, under, 3, mark_colour, cv::LINE_8);

    const StripLabels labels = strip_labels(view);
    if (!labels.lead_in.empty()) {
        draw_text(canvas, "lead-in", labels.lead_in.x, labels.lead_in.br().y, time_line_text,
                  lead_in_label_colour);
    }
    draw_text(canvas, end_text(view), labels.end.x, labels.end.br().y, time_line_text, label_colour);
    draw_text(canvas, "request", labels.request.x, labels.request.br().y, time_line_text, mark_colour);
}
