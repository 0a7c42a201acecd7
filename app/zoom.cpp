// Main thread only: the view is the ControlState's, the zoomed picture the
// control loop's.
#include "app/zoom.h"

#include <algorithm>
#include <cctype>

#include <opencv2/imgproc.hpp>

namespace {

// Digits from text[i] on, at least one; saturates far beyond any picture.
bool read_number(const std::string& text, size_t& i, int& value) {
    const size_t start = i;
    long long n = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Capping after each digit keeps n * 10 inside long long and the result inside int, so an
        // endless run of digits is still consumed whole.
        n = std::min(n * 10 + (text[i] - '0'), 1000000000LL);
    }
    value = static_cast<int>(n);
    return i > start;
}

// Clamps to a pixel index, 0 to size - 1; a size of 0 gives 0.
int clamp_into(int value, int size) { return std::min(std::max(value, 0), std::max(size - 1, 0)); }

}  // namespace

cv::Rect zoom_rect(const ZoomView& view, int width, int height) {
    if (view.level <= 1 || width <= 0 || height <= 0) return cv::Rect(0, 0, width, height);
    // At least one pixel, so a picture smaller than the level still gives a part that can be
    // scaled. Width 640 at level 4 gives 160; a centre at 600 would start at 520 and is moved to
    // 480.
    const int part_width = std::max(width / view.level, 1);
    const int part_height = std::max(height / view.level, 1);
    const int centre_x = view.centre_x < 0 ? width / 2 : view.centre_x;
    const int centre_y = view.centre_y < 0 ? height / 2 : view.centre_y;
    // Moved inward at the edges, so that the view never leaves the picture.
    const int x = std::min(std::max(centre_x - part_width / 2, 0), width - part_width);
    const int y = std::min(std::max(centre_y - part_height / 2, 0), height - part_height);
    return cv::Rect(x, y, part_width, part_height);
}

bool apply_zoom_token(ZoomView& view, const std::string& token, int width, int height) {
    if (token.size() < 5 || token.compare(0, 4, "zoom") != 0) return false;
    const char digit = token[4];
    if (digit != '1' && digit != '2' && digit != '4') return false;
    const int level = digit - '0';
    if (token.size() == 5) {
        view.level = level;
        return true;
    }
    // "zoomZatXxY", Z 2 or 4.
    if (level == 1 || token.compare(5, 2, "at") != 0) return false;
    size_t i = 7;
    int x = 0, y = 0;
    if (!read_number(token, i, x) || i >= token.size() || token[i] != 'x') return false;
    ++i;
    if (!read_number(token, i, y) || i != token.size()) return false;
    // The view is written only once the whole token has parsed, so a malformed tail leaves it
    // untouched.
    view.level = level;
    view.centre_x = clamp_into(x, width);
    view.centre_y = clamp_into(y, height);
    return true;
}

// The result refers to either processed or zoomed.picture, so it lasts only as long as that
// picture and changes with it.
const cv::Mat& zoomed_picture(ZoomedPicture& zoomed, const cv::Mat& processed, uint64_t generation,
                              const ZoomView& view) {
    if (view.level <= 1 || processed.empty()) return processed;
    const cv::Rect part = zoom_rect(view, processed.cols, processed.rows);
    // The size is compared too, because different pictures can share a part: widths 640 and 641 at
    // level 2 both give x 160, width 320.
    if (zoomed.picture.empty() || zoomed.generation != generation || zoomed.made_from != part ||
        zoomed.picture.size() != processed.size()) {
        cv::resize(processed(part), zoomed.picture, processed.size(), 0, 0, cv::INTER_LINEAR);
        zoomed.generation = generation;
        zoomed.made_from = part;
    }
    return zoomed.picture;
}
