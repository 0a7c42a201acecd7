// What goes over the picture for an audience: in playback the time from the
// request on a translucent band at the bottom edge (in the window and in the
// stream's picture), with the replay cue at the band's right end; while
// recording a red REC at the top edge. Main thread only.
#ifndef DISPLAY_OVERLAYS_H
#define DISPLAY_OVERLAYS_H

#include <string>

#include <opencv2/core.hpp>

#include "common/loop_view.h"
#include "display/text.h"

// The time from the request as every face shows it: "+37 ms", "-200 ms",
// and "0 ms" at the mark.
std::string request_time_text(int ms_from_request);

// Where the band and its time lie in a picture of the given size; sizes
// scale with the picture's height (the canvas's picture area is the unit).
struct TimeBand {
    cv::Rect band;
    std::string text;
    TextStyle style;
    cv::Point origin;  // of the time's base line
    int text_height = 0;
};

TimeBand time_band(const cv::Size& picture, const LoopView& view);

// In playback: darkens the band and draws the time in it; nothing otherwise.
// Grey or colour pictures of any size.
void draw_time_band(cv::Mat& picture, const LoopView& view);

// The cue (play or pause, and the speed) at the band's right end; returns
// the rectangle it takes, inside the band.
cv::Rect draw_replay_cue(cv::Mat& picture, const LoopView& view);

// The recording's label at the picture's top edge; returns its rectangle.
cv::Rect draw_rec_label(cv::Mat& picture);

// The picture the stream encodes: in playback a copy of the shown picture
// with the band burned in (into banded, kept for the next call), otherwise
// the picture itself. For the stream's slots, at most 20 times a second.
const cv::Mat& stream_picture(cv::Mat& banded, const cv::Mat& picture, const LoopView& view);

#endif
