// publish_jpeg: a picture per slot of a fixed 0.05 s grid while somebody
// watches, a new one again at the next slot, an unchanged one once a second,
// none without a viewer or a picture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "web/stream_publish.h"
#include "web_test_support.h"

namespace {

// The hand-overs so far and the newest picture, as a new viewer takes them.
uint64_t counter_of(WebHub& hub, std::vector<uint8_t>* picture = nullptr) {
    static const std::atomic<bool> never{false};
    // Starting from 0 makes any kept picture count as unseen, and the zero wait keeps the call
    // from blocking. With no picture to take, the result stays 0 even if the hub has counted
    // earlier hand-overs.
    uint64_t seen = 0;
    std::vector<uint8_t> copy;
    wait_for_jpeg(hub, never, seen, copy, std::chrono::milliseconds(0));
    if (picture != nullptr) picture->swap(copy);
    return seen;
}

TEST(PublishJpeg, FixedGridAndUnchangedPicturesOnceASecond) {
    WebHub& hub = lasting_hub();
    JpegPublisher publisher;
    cv::Mat a(480, 640, CV_8UC1);
    cv::randu(a, 0, 255);
    cv::Mat b = a.clone();
    // Flipping the top bit changes the pixel whatever random value it holds, so b is sure to
    // differ from a.
    b.at<uint8_t>(479, 639) ^= 0x80;  // one pixel apart is a new picture

    publish_jpeg(hub, publisher, a, 10.0);
    EXPECT_EQ(counter_of(hub), 0u) << "no viewer: nothing is encoded";
    EXPECT_TRUE(publisher.encoded.empty());

    hub.viewer_count = 1;
    // Neither this call nor the one without a viewer may use up the slot at 10.0: the first step
    // below has the same time and still expects its picture.
    publish_jpeg(hub, publisher, cv::Mat(), 10.0);
    EXPECT_EQ(counter_of(hub), 0u) << "no picture yet";

    struct Step {
        double now;
        const cv::Mat* picture;
        uint64_t counter;
        const char* what;
    };
    // The steps share one publisher, so their order matters, and counter is the running total. A
    // new picture takes two slots, its own and a repeat: a goes out at 10.101 and 10.151, then
    // rests until 11.16, 1.009 s after the repeat. The stall up to 11.40 moves the grid, so the
    // next slot is 11.45 and 11.44 is too early.
    const Step steps[] = {
        {10.0, &a, 1, "the first picture"},
        {10.02, &b, 1, "a new picture waits for the next slot"},
        {10.07, &b, 2, "a late iteration takes the slot of 10.05"},
        {10.101, &a, 3, "the next slot is 10.10, not 0.05 s after the late one"},
        {10.151, &a, 4, "a new picture goes out again at the next slot"},
        {10.201, &a, 4, "unchanged, after its repeat"},
        {11.05, &a, 4, "unchanged, under a second since the repeat"},
        {11.16, &a, 5, "unchanged, handed over again after a second"},
        {11.21, &a, 5, "and not at the slot after that"},
        {11.22, &b, 5, "between slots"},
        {11.40, &b, 6, "after a stall the grid starts again"},
        {11.44, &a, 6, "no burst to catch up"},
        {11.451, &a, 7, "the new grid"},
        {11.501, &b, 8, "changed again before its repeat: the new one at once"},
        {11.551, &b, 9, "and its repeat"},
    };
    for (const Step& step : steps) {
        publish_jpeg(hub, publisher, *step.picture, step.now);
        EXPECT_EQ(counter_of(hub), step.counter) << step.now << ": " << step.what;
    }

    std::vector<uint8_t> published;
    EXPECT_EQ(counter_of(hub, &published), 9u);
    EXPECT_EQ(published, publisher.encoded);
    // Read unchanged, since the default mode would turn a grey picture into three channels and
    // hide what was encoded. Only size and channels are compared, as JPEG does not keep exact
    // pixels.
    cv::Mat decoded = cv::imdecode(published, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(decoded.size(), a.size());
    EXPECT_EQ(decoded.channels(), 1);

    hub.viewer_count = 0;
    publish_jpeg(hub, publisher, b, 20.0);
    EXPECT_EQ(counter_of(hub), 0u)
        << "the last viewer left: encoding stops, and the next viewer gets no old picture";
    hub.viewer_count = 1;
    // Just 1 ms later and with the same picture as before, yet it goes out: the call without a
    // viewer neither took a slot nor left b counted as already sent. The total continues from 9 to
    // 10.
    publish_jpeg(hub, publisher, b, 20.001);
    EXPECT_EQ(counter_of(hub), 10u) << "the next viewer's first slot encodes afresh";
}

}  // namespace
