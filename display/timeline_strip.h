// The timeline strip in the side panel in playback: the clip from its start
// to its end, the lead-in before the request, the request's mark, the loop
// range's marks and the position, with a legend; a click on it seeks. Main
// thread only.
#ifndef DISPLAY_TIMELINE_STRIP_H
#define DISPLAY_TIMELINE_STRIP_H

#include <opencv2/core.hpp>

#include "common/loop_view.h"

// The bar; its left edge is the clip's time 0, its right edge the clip's end.
extern const cv::Rect timeline_bar;

// What a click takes as the strip: the bar with the marks around it.
extern const cv::Rect timeline_click_area;

// Pixel column of a clip time, clamped to the bar.
int strip_x(const LoopView& view, int ms);

// The clip time under a pixel column: the nearest whole ms, clamped to the
// clip proper (0 to its length - 1).
int strip_ms(const LoopView& view, int x);

// The rectangles of the strip's labels, for tests of what overlaps.
struct StripLabels {
    cv::Rect lead_in;  // empty without a lead-in
    cv::Rect end;
    cv::Rect request;
};

StripLabels strip_labels(const LoopView& view);

void draw_timeline_strip(cv::Mat& canvas, const LoopView& view);

#endif
