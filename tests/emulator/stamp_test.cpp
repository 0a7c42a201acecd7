// The frame stamp survives what the program does to a picture before it is
// seen (brightening, resizing to the window, JPEG for the tablet), and the
// reader finds no stamp where there is none.
#include <gtest/gtest.h>

#include <random>

#include "emulator/stamp.h"
#include "emulator_test_support.h"

#ifdef VXCEMU_TEST_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Checks that the reader answers -1 both for pictures that never had a stamp and for a stamp with
// a single wrong cell, which must not be read as some other number.
TEST(Stamp, ReaderRejectsPicturesWithoutAStamp) {
    std::vector<uint8_t> picture(800 * 600);
    // The fixed seed gives the same noise on every run.
    std::mt19937 rng(7);
    struct Case {
        const char* what;
        int fill;  // -1: noise, -2: a stamp with one cell inverted
    };
    for (const Case& c : {Case{"black", 0}, Case{"grey", 128}, Case{"noise", -1}, Case{"one cell inverted", -2}}) {
        SCOPED_TRACE(c.what);
        if (c.fill >= 0) std::fill(picture.begin(), picture.end(), static_cast<uint8_t>(c.fill));
        if (c.fill == -1)
            for (uint8_t& p : picture) p = static_cast<uint8_t>(rng());
        if (c.fill == -2) {
            std::fill(picture.begin(), picture.end(), 60);
            vxcemu::write_frame_stamp(picture.data(), 800, 600, 800, 123456);
            // Reading the intact stamp first proves that the rejection below comes from the
            // inverted cell. The XOR swaps the two levels exactly: 40 becomes 200 and 200 becomes
            // 40.
            ASSERT_EQ(read_frame_stamp(picture.data(), 800, 600, 800), 123456);
            // Cell 1 of row 2 (design 32..48, 48..64): one data bit.
            for (int y = 48; y < 64; ++y)
                for (int x = 32; x < 48; ++x) picture[y * 800 + x] ^= (40 ^ 200);
        }
        EXPECT_EQ(read_frame_stamp(picture.data(), 800, 600, 800), -1);
    }
}

#ifdef VXCEMU_TEST_OPENCV
TEST(Stamp, SurvivesBrighteningResizingAndJpeg) {
    for (const char* size : {"800x600", "801x600"}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(configure({{"VXCEMU_SIZE", size}}), 0);
        TestCamera cam;
        ASSERT_TRUE(open_test_camera(cam, 512));
        Collector c;
        ASSERT_TRUE(collect(cam, c, 40));
        std::vector<uint8_t> picture;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            // Signed, so that it compares correctly with the reader's -1 for no stamp.
            const int64_t stamp = capture_index(c.frames[i].sequence);
            ASSERT_EQ(decode(cam, in_transfer_buffer(cam, c.frames[i].bytes), picture), 0);
            // Wraps the picture without copying it, so picture must stay unchanged while grey is
            // used. Passing the stride skips the 3 padding bytes at the end of each 801-pixel
            // line.
            const cv::Mat grey(cam.height, cam.width, CV_8UC1, picture.data(), cam.stride);
            cv::Mat bright, shown, jpeg_decoded;
            // Each pixel becomes 1.5 x value - 18, limited to 0..255: 40 gives 42, while 200 would
            // give 282 and is cut to 255.
            grey.convertTo(bright, -1, 1.5, -18.0);
            cv::resize(bright, shown, cv::Size(1000, 750), 0, 0, cv::INTER_LINEAR);
            EXPECT_EQ(read_frame_stamp(shown.data, shown.cols, shown.rows, static_cast<int>(shown.step)), stamp);
            std::vector<uchar> jpeg;
            ASSERT_TRUE(cv::imencode(".jpg", shown, jpeg, {cv::IMWRITE_JPEG_QUALITY, 85}));
            jpeg_decoded = cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE);
            EXPECT_EQ(read_frame_stamp(jpeg_decoded.data, jpeg_decoded.cols, jpeg_decoded.rows,
                                       static_cast<int>(jpeg_decoded.step)),
                      stamp);
            // A small preview of it as well.
            cv::Mat small;
            // Made from the full-size picture, not from the enlarged one. At half size a 16-pixel
            // stamp cell is only 8 pixels wide.
            cv::resize(bright, small, cv::Size(400, 300), 0, 0, cv::INTER_AREA);
            EXPECT_EQ(read_frame_stamp(small.data, small.cols, small.rows, static_cast<int>(small.step)), stamp);
        }
        // The camera is closed before the next round configures another size.
        close_test_camera(cam);
    }
}
#endif

}  // namespace
