// publish_jpeg: one encoding per 0.05 s while somebody watches, none without
// a viewer or a picture.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "web/stream_publish.h"
#include "web_test_support.h"

namespace {

uint64_t counter_of(WebHub& hub) {
    std::lock_guard<std::mutex> lock(hub.mutex);
    return hub.jpeg_counter;
}

TEST(PublishJpeg, EncodesOnlyWhileWatchedAndAtMostEvery50ms) {
    WebHub& hub = lasting_hub();
    JpegPublisher publisher;
    cv::Mat picture(480, 640, CV_8UC1);
    cv::randu(picture, 0, 255);

    publish_jpeg(hub, publisher, picture, 10.0);
    EXPECT_EQ(counter_of(hub), 0u) << "no viewer: nothing is encoded";
    EXPECT_TRUE(publisher.encoded.empty());

    hub.viewer_count = 1;
    publish_jpeg(hub, publisher, cv::Mat(), 10.0);
    EXPECT_EQ(counter_of(hub), 0u) << "no picture yet";

    struct Step {
        double now;
        uint64_t counter;
    };
    const Step steps[] = {{10.0, 1}, {10.02, 1}, {10.0499, 1}, {10.05, 2}, {10.06, 2}, {11.0, 3}};
    for (const Step& step : steps) {
        publish_jpeg(hub, publisher, picture, step.now);
        EXPECT_EQ(counter_of(hub), step.counter) << step.now;
    }
    EXPECT_EQ(publisher.last_publish, 11.0);

    std::vector<uint8_t> published;
    {
        std::lock_guard<std::mutex> lock(hub.mutex);
        published = hub.latest_jpeg;
    }
    EXPECT_EQ(published, publisher.encoded);
    cv::Mat decoded = cv::imdecode(published, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(decoded.size(), picture.size());
    EXPECT_EQ(decoded.channels(), 1);

    hub.viewer_count = 0;
    publish_jpeg(hub, publisher, picture, 20.0);
    EXPECT_EQ(counter_of(hub), 3u) << "the last viewer left: encoding stops";
}

}  // namespace
