// Buffer geometry, conditioning and the live decode cadence. The decoder of
// the camera library runs here on whatever bytes the frame holds; only the
// buffers and the cadence are checked.
#include <gtest/gtest.h>

#include <vector>

#include "camera/camera.h"
#include "camera/decode.h"
#include "camera/record_store_internal.h"

namespace {

// The rows fit 1000 slots per second plus 200: 0.25 s gives 250 + 200 = 450. The row for 0.7 s
// pins 899, not 900, so a change in how the floating-point sum is formed or rounded shows up here.
TEST(Geometry, RecordSlotCount) {
    const struct {
        double seconds;
        uint64_t slots;
    } cases[] = {{1.0, 1200}, {0.1, 300}, {5.0, 5200}, {0.7, 899}, {0.25, 450}};
    for (const auto& c : cases) EXPECT_EQ(record_slot_count(c.seconds), c.slots) << c.seconds;
}

// A row is padded up to the next multiple of 4 bytes: 801 becomes 804, 804 stays, and 0 stays 0.
TEST(Geometry, Stride) {
    const struct {
        uint32_t width, stride;
    } cases[] = {{800, 800}, {801, 804}, {802, 804}, {803, 804}, {804, 804}, {0, 0}, {1, 4}};
    for (const auto& c : cases) EXPECT_EQ(stride_for_width(c.width), c.stride) << c.width;
}

// Hands out one static camera, so each call resizes the object that earlier references point to.
// Only the four size fields are set; ok and the store carry over from one caller to the next.
CameraState& camera_of(uint32_t width, uint32_t height, uint32_t transfer) {
    static CameraState camera;
    camera.width = width;
    camera.height = height;
    camera.stride = stride_for_width(width);
    camera.transfer_size = transfer;
    return camera;
}

// The full picture is as wide as the stride, while the view shows only the camera's width: for 801
// pixels, 804 columns against 801.
TEST(Geometry, DecodeBuffersFollowTheCamera) {
    const struct {
        uint32_t width, height;
        int grey_rows, grey_columns, view_rows, view_columns;
    } cases[] = {
        {800, 600, 600, 800, 600, 800},
        {801, 600, 600, 804, 600, 801},
        {0, 0, 1, 4, 1, 1},  // no camera: still a valid, tiny picture
    };
    for (const auto& c : cases) {
        DecodeBuffers buffers;
        init_decode_buffers(buffers, camera_of(c.width, c.height, 1234));
        EXPECT_EQ(buffers.grey_picture.rows, c.grey_rows) << c.width;
        EXPECT_EQ(buffers.grey_picture.cols, c.grey_columns) << c.width;
        EXPECT_EQ(buffers.grey_picture.type(), CV_8UC1);
        EXPECT_EQ(buffers.grey_view.rows, c.view_rows) << c.width;
        EXPECT_EQ(buffers.grey_view.cols, c.view_columns) << c.width;
        EXPECT_EQ(buffers.grey_view.data, buffers.grey_picture.data) << "a view, not a copy";
        EXPECT_EQ(cv::countNonZero(buffers.grey_picture), 0);
        EXPECT_EQ(buffers.compressed_copy, std::vector<uint8_t>(1234, 0));
        EXPECT_TRUE(buffers.processed_picture.empty());
    }
}

// The expected values follow (input - 12) * gain, held to 0..255: 14 gives 2 * 1.5 = 3, 11 would
// be negative and gives 0, 182 gives exactly 255, and 255 is cut to it.
TEST(Conditioning, GainAndOffset) {
    CameraState& camera = camera_of(801, 2, 16);
    DecodeBuffers buffers;
    init_decode_buffers(buffers, camera);
    const uint8_t inputs[] = {0, 11, 12, 14, 100, 180, 182, 255};
    const uint8_t outputs[] = {0, 0, 0, 3, 132, 252, 255, 255};
    buffers.grey_picture.setTo(cv::Scalar(78));  // the padding columns must not leak in
    for (size_t i = 0; i < sizeof inputs; ++i) buffers.grey_view.at<uint8_t>(0, int(i)) = inputs[i];

    condition_picture(buffers, 1.5);

    ASSERT_EQ(buffers.processed_picture.cols, 801);
    ASSERT_EQ(buffers.processed_picture.rows, 2);
    ASSERT_EQ(buffers.processed_picture.type(), CV_8UC1);
    for (size_t i = 0; i < sizeof inputs; ++i)
        EXPECT_EQ(buffers.processed_picture.at<uint8_t>(0, int(i)), outputs[i]) << int(inputs[i]);
    // The last real column of a row that kept the fill value: (78 - 12) * 1.5 = 99.
    EXPECT_EQ(buffers.processed_picture.at<uint8_t>(1, 800), 99);

    // Later conversions reuse the picture's pixels.
    const uint8_t* pixels = buffers.processed_picture.data;
    condition_picture(buffers, 1.5);
    EXPECT_EQ(buffers.processed_picture.data, pixels);
}

// The live path decodes at most every 1/60 s, and only a frame it has not
// decoded yet; a skipped iteration leaves the cadence where it was.
TEST(LiveDecode, Cadence) {
    CameraState& camera = camera_of(800, 600, 1000);
    size_record_store(*camera.store, 0, camera.transfer_size);
    DecodeBuffers buffers;
    init_decode_buffers(buffers, camera);
    const double gain = 1.5;
    const double start = 100.0;

    struct Step {
        const char* what;
        bool store_frame;  // on_frame stores a new frame before this iteration
        bool camera_ok;
        double at;
        bool decodes;
    };
    // The steps build on each other: the frame stored while the camera is off is the one decoded
    // in the third step. 1/60 s is about 0.0167 s, so 0.016 and 0.017 lie on either side of it.
    const Step steps[] = {
        {"nothing stored yet", false, true, start, false},
        {"no camera", true, false, start, false},
        {"the stored frame", false, true, start, true},
        {"10 ms later, a new frame", true, true, start + 0.010, false},
        {"under 1/60 s after the decode", false, true, start + 0.016, false},
        {"1/60 s after the decode", false, true, start + 0.017, true},
        {"no new frame since", false, true, start + 0.1, false},
        {"a new frame then", true, true, start + 0.1, true},
    };
    for (const Step& s : steps) {
        if (s.store_frame) {
            // Plays on_frame's part by raising the counter, which tells the live path that a frame
            // is new; the frame's bytes stay as they are.
            RecordStoreFields f = read_record_store(*camera.store);
            f.latest_counter += 1;
            f.has_frame = true;
            write_record_store(*camera.store, f);
        }
        const uint64_t counter_before = buffers.last_live_counter;
        const double time_before = buffers.last_live_decode;
        camera.ok = s.camera_ok;
        decode_live_frame(camera, buffers, s.at, gain);
        if (s.decodes) {
            EXPECT_EQ(buffers.last_live_counter, frame_counts(*camera.store).latest_counter) << s.what;
            EXPECT_EQ(buffers.last_live_decode, s.at) << s.what;
            EXPECT_FALSE(buffers.processed_picture.empty()) << s.what;
        } else {
            // Had the skip at 0.010 moved the time, 0.017 would be only 7 ms later and the sixth
            // step would not decode; had it moved the counter, that frame would pass for already
            // decoded.
            EXPECT_EQ(buffers.last_live_counter, counter_before) << s.what;
            EXPECT_EQ(buffers.last_live_decode, time_before) << s.what;
        }
    }
}

}  // namespace
