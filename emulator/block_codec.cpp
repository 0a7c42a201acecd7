/*
 * Turns one 8x8 pixel block into bits and back. Encoding takes one of three routes (flat block, DC
 * alone, full coefficient list), and all write the same syntax, so the decoder needs no mode flag.
 * The writer or reader carries the stream position from block to block; encoding flushes to a byte
 * and successful decoding skips the same padding, which keeps the two in step.
 */
#include "emulator/block_codec.h"

#include <cmath>
#include <cstring>

namespace vxcemu {

namespace {

bool is_flat(const uint8_t* p, int stride) {
    const uint8_t v = p[0];
    for (int y = 0; y < 8; ++y) {
        const uint8_t* row = p + y * stride;
        for (int x = 0; x < 8; ++x)
            if (row[x] != v) return false;
    }
    return true;
}

}  // namespace

void encode_block(const uint8_t* pixels, int stride, const QuantFactors& q, bool dc_only, BitWriter& w) {
    if (is_flat(pixels, stride)) {
        // The forward transform of a flat block is its DC alone: 64 * (v - 128).
        const float dc = 64.0f * (static_cast<float>(pixels[0]) - 128.0f);
        // Same rounding as forward_dct_quantize. With a DC step of 3, v = 131 gives 192 / 24 = 8,
        // and decoding gives 8 * 3 / 8 + 128 = 131.
        put_se(w, static_cast<int32_t>(std::lrint(dc * q.forward[0])));
        put_ue(w, 0);
        flush_to_byte(w);
        return;
    }
    int16_t c[64];
    forward_dct_quantize(pixels, stride, q, c);
    put_se(w, c[0]);
    if (dc_only) {
        put_ue(w, 0);
        flush_to_byte(w);
        return;
    }
    int count = 0;
    for (int i = 1; i < 64; ++i) count += c[zigzag_order[i]] != 0;
    put_ue(w, static_cast<uint32_t>(count));
    int run = 0;
    // Counting down ends the loop at the last non-zero coefficient, so trailing zeros cost
    // nothing.
    for (int i = 1; i < 64 && count > 0; ++i) {
        const int v = c[zigzag_order[i]];
        if (v == 0) {
            ++run;
            continue;
        }
        put_ue(w, static_cast<uint32_t>(run));
        put_ue(w, static_cast<uint32_t>((v < 0 ? -v : v) - 1));
        put_bits(w, v < 0 ? 1u : 0u, 1);
        run = 0;
        --count;
    }
    flush_to_byte(w);
}

int encode_block_to(const uint8_t* pixels, int stride, const QuantFactors& q, uint8_t* out) {
    BitWriter w;
    bit_writer_init(w, out, max_block_bytes);
    encode_block(pixels, stride, q, false, w);
    return static_cast<int>(w.position);
}

bool decode_block(BitReader& r, const QuantFactors& q, uint8_t* pixels) {
    const int32_t dc = get_se(r);
    const uint32_t count = get_ue(r);
    if (r.overrun || count > 63) return false;
    if (count == 0) {
        align_to_byte(r);
        // The extra 0.5 makes the truncating cast round; clamping must come first, as the cast is
        // undefined out of range.
        float v = static_cast<float>(dc) * q.inverse[0] * 0.125f + 128.5f;
        v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
        std::memset(pixels, static_cast<uint8_t>(v), 64);
        return true;
    }
    float d[64] = {};
    d[0] = static_cast<float>(dc) * q.inverse[0];
    int position = 0;
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t run = get_ue(r);
        const uint32_t magnitude = get_ue(r) + 1;
        const uint32_t negative = get_bits(r, 1);
        // Bounding run before the cast keeps position from wrapping.
        if (r.overrun || run > 62) return false;
        position += static_cast<int>(run) + 1;
        // Runs valid alone can still add up too far: 40 then 30 reaches 72.
        if (position > 63) return false;
        const int k = zigzag_order[position];
        const float value = static_cast<float>(magnitude);
        d[k] = (negative ? -value : value) * q.inverse[k];
    }
    align_to_byte(r);
    inverse_dct(d, pixels, 8);
    return true;
}

}  // namespace vxcemu
