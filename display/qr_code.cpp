#include "display/qr_code.h"

#include <algorithm>

#include <qrencode.h>

#include <opencv2/imgproc.hpp>

namespace {

const int quiet_modules = 4;
const int smallest_module = 2;  // below this a phone camera no longer resolves it

}  // namespace

cv::Rect draw_qr_code(cv::Mat& canvas, const std::string& text, const cv::Rect& area) {
    // Level M survives a glare spot or a finger over a corner.
    QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return cv::Rect();
    const int modules = code->width + 2 * quiet_modules;
    const int module = std::min(area.width, area.height) / modules;
    cv::Rect drawn;
    const cv::Rect wanted(area.x, area.y, modules * module, modules * module);
    if (module >= smallest_module && (wanted & cv::Rect(0, 0, canvas.cols, canvas.rows)) == wanted) {
        drawn = wanted;
        cv::rectangle(canvas, drawn, cv::Scalar(255, 255, 255), cv::FILLED, cv::LINE_8);
        for (int row = 0; row < code->width; ++row) {
            for (int column = 0; column < code->width; ++column) {
                // Bit 0 of each byte is the module's colour; the others are
                // the encoder's bookkeeping.
                if (!(code->data[row * code->width + column] & 1)) continue;
                const cv::Rect cell(drawn.x + (quiet_modules + column) * module,
                                    drawn.y + (quiet_modules + row) * module, module, module);
                canvas(cell).setTo(cv::Scalar(0, 0, 0));
            }
        }
    }
    QRcode_free(code);
    return drawn;
}
