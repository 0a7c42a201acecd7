// Runs on the control loop only; the hub mutex is taken inside
// hand_over_jpeg, after encoding.
#include "web/stream_publish.h"

#include <opencv2/imgcodecs.hpp>

void publish_jpeg(WebHub& hub, JpegPublisher& publisher, const cv::Mat& picture, double now) {
    if (hub.viewer_count.load() <= 0) return;
    if (picture.empty()) return;
    if (now - publisher.last_publish < 0.05) return;
    // Built once: this runs up to 20 times a second on the control loop.
    static const std::vector<int> parameters{cv::IMWRITE_JPEG_QUALITY, 85};
    bool encoded = cv::imencode(".jpg", picture, publisher.encoded, parameters);
    publisher.last_publish = now;
    // A failed encoding leaves no usable file: the viewers keep the last
    // good picture and the next slot tries again.
    if (!encoded || publisher.encoded.empty()) return;
    hand_over_jpeg(hub, publisher.encoded);
}
