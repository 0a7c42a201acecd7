// The side panel right of the picture (camera name, mode, playback lines and
// strip, the tablet's addresses and QR code, or the saved clip's, or the
// presenter's keyed address) and the key help under the picture. Main
// thread only.
#ifndef DISPLAY_PANEL_H
#define DISPLAY_PANEL_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/loop_view.h"

// Base lines of the playback lines.
constexpr int time_line_y = 174;
constexpr int request_line_y = 202;
constexpr int frame_line_y = 228;
constexpr int speed_line_y = 254;
// The tablet block's heading; the address lines follow 30 apart from 454.
constexpr int tablet_heading_y = 420;

// What the lower panel shows, in the order it wins: the busy port, the
// keyed address (key K), the saved clip, the tablet's addresses.
enum class PanelBlock { port_busy, presenter, clip, tablet };

PanelBlock panel_block(const LoopView& view);

// The text of the QR code that the panel shows, empty for none.
std::string panel_qr_text(const LoopView& view);

// The panel's request line, e.g. "-200 ms from the request", "0 ms from
// the request" at the mark: the same time as on the picture.
std::string request_line_text(int ms_from_request);

// The key help for the view's mode.
std::string help_line(const LoopView& view);

// The mode label ("LIVE", "REC", "PLAY", "PAUSE", "NO CAMERA").
const char* mode_label(const LoopView& view);

// The panel's upper part: what changes while a clip plays (the notice, the
// title, the mode and the playback lines with the strip).
extern const cv::Rect panel_top;

// What the canvas redraws for a new view: nothing (the view drawn last
// differs, if at all, only in what the canvas does not draw), the upper
// panel and what lies over the picture (a playing clip), or all of it (any
// other field, a new one too).
enum class ViewChange { none, top, all };

ViewChange view_change(const LoopView& drawn, const LoopView& next);

// Draw the upper panel, and the lower panel with the help line (the
// background is already there).
void draw_panel_top(cv::Mat& canvas, const LoopView& view);
void draw_panel_rest(cv::Mat& canvas, const LoopView& view);

#endif
