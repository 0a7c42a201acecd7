// Runs on the control loop only; the hub mutex is taken inside
// hand_over_jpeg, after encoding.
#include "web/stream_publish.h"

#include <cstring>

#include <opencv2/imgcodecs.hpp>

#include "platform/clock.h"

namespace {

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.empty() || a.size() != b.size() || a.type() != b.type()) return false;
    const std::size_t row_bytes = a.cols * a.elemSize();
    for (int y = 0; y < a.rows; ++y) {
        if (std::memcmp(a.ptr(y), b.ptr(y), row_bytes) != 0) return false;
    }
    return true;
}

}  // namespace

void publish_jpeg(WebHub& hub, JpegPublisher& publisher, const cv::Mat& picture, double now) {
    if (hub.viewer_count.load() <= 0) {
        if (!publisher.encoded_picture.empty()) {
            withdraw_jpeg(hub);
            publisher.encoded_picture.release();
            publisher.repeat_due = false;
        }
        return;
    }
    if (picture.empty()) return;
    if (now < publisher.next_slot) return;
    advance_cadence(publisher.next_slot, now, publish_interval);
    if (same_pixels(publisher.encoded_picture, picture)) {
        if (!publisher.repeat_due && now - publisher.last_publish < unchanged_repeat) return;
        publisher.repeat_due = false;
    } else {
        // Built once: this runs up to 20 times a second on the control loop.
        static const std::vector<int> parameters{cv::IMWRITE_JPEG_QUALITY, 85};
        bool encoded = cv::imencode(".jpg", picture, publisher.encoded, parameters);
        // A failed encoding leaves no usable file: the viewers keep the last
        // good picture and the next slot tries again.
        if (!encoded || publisher.encoded.empty()) {
            publisher.encoded_picture.release();
            return;
        }
        picture.copyTo(publisher.encoded_picture);
        publisher.repeat_due = true;
    }
    publisher.last_publish = now;
    hand_over_jpeg(hub, publisher.encoded);
}
