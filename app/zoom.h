// The zoom of the shown picture: which part of the camera picture the window
// and the stream show, and that part scaled up to the picture's own size, so
// that the window, the tablet and the audience all see the same view. Only
// the picture is zoomed; whatever is drawn over it stays where it is.
// Main thread only.
#ifndef APP_ZOOM_H
#define APP_ZOOM_H

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

// The zoom level and the point it is centred on, in camera pixels. The
// centre lies inside the picture; the view around it is moved inward where
// it would leave the picture, so the centre is kept for the next level.
struct ZoomView {
    int level = 1;      // 1, 2 or 4
    int centre_x = -1;  // -1: the picture's middle
    int centre_y = -1;
};

// The part of a width x height picture that the view shows (all of it at
// level 1, and when the picture has no size).
cv::Rect zoom_rect(const ZoomView& view, int width, int height);

// Applies a zoom token of a width x height picture: "zoom1", "zoom2" and
// "zoom4" keep the centre, "zoom2atXxY" and "zoom4atXxY" centre the view on
// camera pixel (X, Y), clamped into the picture. Returns false, changing
// nothing, for any other token.
bool apply_zoom_token(ZoomView& view, const std::string& token, int width, int height);

// The shown picture at the view: the processed picture itself at level 1 (no
// copy, no cost); otherwise its zoomed part, scaled up to its size, made again
// only when the picture (a new generation) or the view changed.
struct ZoomedPicture {
    cv::Mat picture;
    uint64_t generation = 0;
    cv::Rect made_from;
};

const cv::Mat& zoomed_picture(ZoomedPicture& zoomed, const cv::Mat& processed, uint64_t generation,
                              const ZoomView& view);

#endif
