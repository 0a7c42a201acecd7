// QR codes drawn into a canvas (an address to scan from a tablet). Main
// thread only, like the rest of the window.
#ifndef DISPLAY_QR_CODE_H
#define DISPLAY_QR_CODE_H

#include <string>

#include <opencv2/core.hpp>

// Draws text as a QR code, black modules on white with the standard quiet
// zone of four modules, with the largest whole module size that fits area,
// at area's top-left corner. Returns the rectangle drawn; empty (nothing
// drawn) when the text cannot be encoded or a module would be under 2 pixels.
cv::Rect draw_qr_code(cv::Mat& canvas, const std::string& text, const cv::Rect& area);

#endif
