// The encoder's reuse of coded background and fan blocks gives exactly the
// frame that coding the whole picture from scratch gives, the frames decode
// close to the scene, and a picture too busy for the transfer size is sent
// coarser instead of longer.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "emulator/codec.h"
#include "emulator/decoder.h"
#include "emulator/encoder.h"
#include "emulator/scene.h"

namespace {

using namespace vxcemu;

double psnr(const std::vector<uint8_t>& a, int a_stride, const std::vector<uint8_t>& b, int b_stride, int w, int h) {
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = double(a[size_t(y) * a_stride + x]) - b[size_t(y) * b_stride + x];
            sum += d * d;
        }
    const double mse = sum / (double(w) * h);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Both scenes, with an event at frame 40 (and one at 999 that the jumps land in).
class Codec : public ::testing::TestWithParam<bool> {};

TEST_P(Codec, ReusedBlocksGiveTheSameFrameAsCodingFromScratch) {
    struct Size {
        int w, h;
    };
    FilmedScene filmed;
    filmed.moving = GetParam();
    filmed.events = {40, 980};
    for (const Size size : {Size{800, 600}, Size{801, 600}, Size{640, 480}, Size{100, 75}}) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        const uint32_t transfer = transfer_size_for(size.w, size.h);
        FrameEncoder enc;
        encoder_init(enc, encoded_scene_for(size.w, size.h), filmed);
        const SceneAssets& scene = *enc.coded->scene;
        std::vector<uint8_t> frame(transfer), scratch(transfer), full(size_t(scene.padded_width) * scene.padded_height);
        uint8_t quant[128];
        fill_quant_table(quant);
        std::vector<uint8_t> picture(size_t(size.w) * size.h);
        // Consecutive frames, then jumps (lost frames) that skip fan phases and stamp values.
        std::vector<uint64_t> ks;
        for (uint64_t k = 0; k < 120; ++k) ks.push_back(k);
        for (uint64_t k : {131u, 132u, 177u, 999u, 1000u, 65536u, 65537u}) ks.push_back(k);
        for (uint64_t k : ks) {
            SCOPED_TRACE(k);
            const size_t n = encode_frame(enc, k, frame.data(), frame.size());
            ASSERT_GT(n, 0u);
            ASSERT_LE(n, transfer);
            FrameContent content;
            content.moving = filmed.moving;
            for (const uint64_t start : filmed.events)
                if (k >= start && k < start + event_frames) content.event_age = static_cast<int64_t>(k - start);
            scene_render(scene, k, full.data(), content);
            const size_t m = encode_picture(full.data(), size.w, size.h, scene.padded_width, scratch.data(), scratch.size(),
                                            scene.padded_width, scene.padded_height);
            ASSERT_EQ(n, m);
            ASSERT_TRUE(std::equal(frame.begin(), frame.begin() + n, scratch.begin()));
            // A thumbnail-sized camera sends the big event ball coarser.
            if (k % 20 == 0 && (size.w >= 640 || content.event_age < 0)) {
                ASSERT_EQ(decode_frame(picture.data(), 0, 0, size.w, size.h, size.w, frame.data(), quant, 4), decode_ok);
                EXPECT_GT(psnr(picture, size.w, full, scene.padded_width, size.w, size.h), 34.0);
            }
        }
        // Full-size scenes fit with the camera's own steps; a thumbnail-sized
        // camera is too busy and is sent coarser (identically, as checked above).
        if (size.w >= 640) {
            EXPECT_EQ(enc.coarse_frames, 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, Codec, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "moving" : "still"; });

TEST(Codec, BusyPictureIsSentCoarserWithinTheTransferSize) {
    struct Case {
        int w, h;
        int stride;
    };
    std::mt19937 rng(5);
    uint8_t quant[128];
    fill_quant_table(quant);
    for (const Case c : {Case{800, 600, 800}, Case{801, 600, 804}, Case{9, 9, 9}, Case{16, 8, 16}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::vector<uint8_t> noise(size_t(c.stride) * c.h);
        for (uint8_t& p : noise) p = static_cast<uint8_t>(rng());
        const uint32_t transfer = transfer_size_for(c.w, c.h);
        std::vector<uint8_t> frame(transfer);
        const size_t n = encode_picture(noise.data(), c.w, c.h, c.stride, frame.data(), frame.size());
        ASSERT_GT(n, 0u);
        ASSERT_LE(n, transfer);
        EXPECT_GT(frame[12], 0) << "coarser steps than the camera's table";
        std::vector<uint8_t> picture(size_t(c.stride) * c.h);
        EXPECT_EQ(decode_frame(picture.data(), 0, 0, c.w, c.h, c.stride, frame.data(), quant, 4), decode_ok);
        // Coarse, but still the picture: its mean brightness survives.
        double in = 0, out = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) in += noise[size_t(y) * c.stride + x], out += picture[size_t(y) * c.stride + x];
        EXPECT_NEAR(in / (c.w * c.h), out / (c.w * c.h), 12.0);
    }
}

TEST(Codec, DecodedWindowMatchesTheWholePicture) {
    const int w = 96, h = 64;
    std::vector<uint8_t> pic(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pic[size_t(y) * w + x] = static_cast<uint8_t>((x * 3 + y * 5) & 0xFF);
    std::vector<uint8_t> frame(transfer_size_for(w, h));
    ASSERT_GT(encode_picture(pic.data(), w, h, w, frame.data(), frame.size()), 0u);
    uint8_t quant[128];
    fill_quant_table(quant);
    std::vector<uint8_t> whole(size_t(w) * h), window(size_t(w - 13) * (h - 21));
    ASSERT_EQ(decode_frame(whole.data(), 0, 0, w, h, w, frame.data(), quant, 2), decode_ok);
    ASSERT_EQ(decode_frame(window.data(), 13, 21, w - 13, h - 21, w - 13, frame.data(), quant, 3), decode_ok);
    for (int y = 0; y < h - 21; ++y)
        for (int x = 0; x < w - 13; ++x)
            ASSERT_EQ(window[size_t(y) * (w - 13) + x], whole[size_t(y + 21) * w + x + 13]);
}

}  // namespace
