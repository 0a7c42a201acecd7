// The decoder against data it must not trust: random bytes, truncated and
// damaged frames, lying headers. Frames sit in heap buffers of exactly the
// transfer size and pictures in buffers of exactly stride x height, so that
// the address sanitizer reports any access beyond them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "emulator/stamp.h"
#include "emulator_test_support.h"

namespace {

class Decoder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(configure({}), 0);
        ASSERT_TRUE(open_test_camera(cam, 512));
        Collector c;
        ASSERT_TRUE(collect(cam, c, 30));
        good = in_transfer_buffer(cam, c.frames[29].bytes);
        good_size = c.frames[29].size;
        std::vector<uint8_t> picture;
        ASSERT_EQ(decode(cam, good, picture), 0);
        ASSERT_EQ(read_frame_stamp(picture.data(), cam.width, cam.height, cam.stride),
                  capture_index(c.frames[29].sequence));
    }
    void TearDown() override { close_test_camera(cam); }

    // The bounds are the address sanitizer's to check (see above); a damaged
    // frame may be refused or decoded into noise, so the result is not.
    void decode_and_check_bounds(const std::vector<uint8_t>& frame) {
        std::vector<uint8_t> picture;
        decode(cam, frame, picture);
    }

    TestCamera cam;
    std::vector<uint8_t> good;
    uint32_t good_size = 0;
};

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(Decoder, SameResultWithOneThreadAndFour) {
    std::vector<uint8_t> one(static_cast<size_t>(cam.stride) * cam.height), four(one.size());
    ASSERT_EQ(VXC_DecodeDataMultiThread(one.data(), 0, 0, cam.width, cam.height, cam.stride, good.data(), cam.quant, 1), 0);
    ASSERT_EQ(VXC_DecodeDataMultiThread(four.data(), 0, 0, cam.width, cam.height, cam.stride, good.data(), cam.quant, 4), 0);
    EXPECT_EQ(one, four);
}

TEST_F(Decoder, RandomBytesNeverCrash) {
    std::mt19937 rng(1234);
    std::vector<uint8_t> frame(cam.transfer_size);
    for (int round = 0; round < 200; ++round) {
        for (uint8_t& b : frame) b = static_cast<uint8_t>(rng());
        if (round % 2) std::memcpy(frame.data(), good.data(), 16);  // a plausible header, garbage after it
        decode_and_check_bounds(frame);
    }
}

TEST_F(Decoder, TruncatedAndDamagedFramesStayInBounds) {
    std::mt19937 rng(99);
    for (uint32_t keep : {0u, 4u, 16u, 100u, good_size / 3, good_size - 1}) {
        SCOPED_TRACE(keep);
        std::vector<uint8_t> frame = good;
        std::memset(frame.data() + keep, 0, frame.size() - keep);
        decode_and_check_bounds(frame);
    }
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> frame = good;
        for (int flips = 0; flips < 1 + round % 8; ++flips) frame[rng() % good_size] ^= static_cast<uint8_t>(1u << (rng() % 8));
        decode_and_check_bounds(frame);
    }
}

TEST_F(Decoder, HeadersThatPointOutsideTheTransferSizeAreRefused) {
    struct Case {
        const char* what;
        uint32_t offset;
        uint32_t value;
    };
    const Case cases[] = {
        {"total beyond the transfer size", 8, 0xFFFFFFF0u},
        {"total just beyond the transfer size", 8, 0},  // filled in below
        {"first row ends beyond the total", 16, 0x7FFFFFFFu},
        {"rows out of order", 20, 17},
        {"another width", 4, 640},
        {"another magic", 0, 0x12345678u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> frame = good;
        put_u32(frame.data() + c.offset, c.offset == 8 && c.value == 0 ? cam.transfer_size + 1 : c.value);
        if (c.offset == 4) frame[4] = 640 & 0xFF, frame[5] = 640 >> 8, frame[6] = 600 & 0xFF, frame[7] = 600 >> 8;
        std::vector<uint8_t> picture;
        EXPECT_NE(decode(cam, frame, picture), 0);
        // Nothing decodable: the whole picture is one flat grey.
        for (size_t y = 0; y < cam.height; ++y)
            for (size_t x = 0; x < cam.width; ++x) ASSERT_EQ(picture[y * cam.stride + x], picture[0]);
    }
}

TEST_F(Decoder, MissingPointersAreRefused) {
    std::vector<uint8_t> picture(static_cast<size_t>(cam.stride) * cam.height);
    EXPECT_NE(VXC_DecodeDataMultiThread(nullptr, 0, 0, cam.width, cam.height, cam.stride, good.data(), cam.quant, 4), 0);
    EXPECT_NE(VXC_DecodeDataMultiThread(picture.data(), 0, 0, cam.width, cam.height, cam.stride, nullptr, cam.quant, 4), 0);
    EXPECT_NE(VXC_DecodeDataMultiThread(picture.data(), 0, 0, cam.width, cam.height, cam.stride, good.data(), nullptr, 4), 0);
    EXPECT_NE(VXC_DecodeDataMultiThread(picture.data(), 0, 0, cam.width, cam.height, cam.width - 1, good.data(), cam.quant, 4), 0);
}

}  // namespace
