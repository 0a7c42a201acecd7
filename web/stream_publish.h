// Encoding the processed picture for the stream (control loop only).
#ifndef WEB_STREAM_PUBLISH_H
#define WEB_STREAM_PUBLISH_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "web/hub.h"

// Control-loop side, kept across iterations (only the main thread uses it).
struct JpegPublisher {
    double last_publish = 0.0;  // last hand-over
    double next_slot = 0.0;     // of the publishing grid
    bool repeat_due = false;    // the picture last encoded goes out once more at the next slot
    std::vector<uint8_t> encoded;
    cv::Mat encoded_picture;  // the pixels that encoded holds; empty when none
};

// While somebody watches: at each slot of a fixed 0.05 s grid (now is the
// iteration's time stamp), encodes the picture and hands it to the stream
// threads when it differs from the one last encoded. A browser shows a part
// only when the next one begins, so a new picture is handed over again (not
// encoded again) at the next slot, and an unchanged one once a second after
// that. With nobody watching it withdraws the hub's picture, which would be
// old by the time the next viewer came.
void publish_jpeg(WebHub& hub, JpegPublisher& publisher, const cv::Mat& picture, double now);

#endif
