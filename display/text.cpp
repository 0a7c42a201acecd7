#include "display/text.h"

#include <opencv2/imgproc.hpp>

cv::Size text_size(const std::string& text, const TextStyle& style) {
    int baseline = 0;
    return cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, style.scale, style.thickness, &baseline);
}

TextStyle fitted(const std::string& text, const TextStyle& style, int width) {
    const int natural = text_size(text, style).width;
    if (natural <= width || natural <= 0) return style;
    // The stroke stays; glyphs shrink with the scale, a little less than in
    // proportion, so step down until it fits.
    TextStyle smaller = style;
    smaller.scale = style.scale * width / natural;
    while (smaller.scale > 0.1 && text_size(text, smaller).width > width) smaller.scale *= 0.97;
    return smaller;
}

void draw_text(cv::Mat& canvas, const std::string& text, int x, int y, const TextStyle& style,
               const cv::Scalar& colour) {
    cv::putText(canvas, text, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, style.scale, colour,
                style.thickness, cv::LINE_AA, false);
}
