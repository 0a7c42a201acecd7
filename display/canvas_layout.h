// Where things lie on the operator window's canvas, for every part of
// display/ that draws on it or reads points off it.
#ifndef DISPLAY_CANVAS_LAYOUT_H
#define DISPLAY_CANVAS_LAYOUT_H

#include <opencv2/core.hpp>

// The canvas, the picture area on it and the side panel's left edge right
// of the picture area.
constexpr int canvas_width = 1440;
constexpr int canvas_height = 800;
constexpr int panel_x = 1050;
inline const cv::Rect picture_area(20, 20, 1000, 750);

#endif
