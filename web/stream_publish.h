// Encoding the processed picture for the stream (control loop only).
#ifndef WEB_STREAM_PUBLISH_H
#define WEB_STREAM_PUBLISH_H

#include <opencv2/core.hpp>

#include "web/stream.h"

// While somebody watches, encodes the picture at most every 0.05 s (now is
// the iteration's time stamp) and hands it to the stream threads.
void publish_jpeg(WebHub& hub, JpegPublisher& publisher, const cv::Mat& picture, double now);

#endif
