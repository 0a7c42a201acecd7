// What the window adds for an audience in playback: the replay cue over the
// picture and the timeline strip in the side panel. Main thread only.
#ifndef DISPLAY_OVERLAYS_H
#define DISPLAY_OVERLAYS_H

#include <opencv2/core.hpp>

#include "display/window.h"

// The strip's bar; its left edge is the clip start, its right edge the end.
extern const cv::Rect timeline_bar;
// The dark box of the replay cue, in the picture's top-right corner (wider to
// the left when the speed label needs it).
extern const cv::Rect replay_cue_box;

// "▶" or "❚❚" and the speed label, large, over the picture.
void draw_replay_cue(cv::Mat& canvas, const LoopView& view);

// The clip from start to end with the lead-in, the request's mark, the
// position and millisecond labels at the ends.
void draw_timeline_strip(cv::Mat& canvas, const LoopView& view);

#endif
