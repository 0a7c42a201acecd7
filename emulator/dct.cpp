/*
 * Transforms 8x8 blocks between pixels and quantised coefficients by running a one-dimensional
 * pass over rows and columns. The passes leave out the AAN scale of each frequency, and
 * make_quant_factors folds it into the quantisation factors instead. Encoder and decoder must
 * therefore use factors made from the same steps and shift, or the scales no longer cancel.
 */
#include "emulator/dct.h"

#include <cmath>

namespace vxcemu {

// Entry 0 is the DC, so AC scans start at 1. Position 3 is coefficient 16, that is row 2, column
// 0.
const uint8_t zigzag_order[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

// cos(k*pi/16) * sqrt(2), 1 for k = 0: the scale the AAN outputs carry.
const float aan_scale[8] = {1.0f,         1.387039845f, 1.306562965f, 1.175875602f,
                            1.0f,         0.785694958f, 0.541196100f, 0.275899379f};

// Works in place on eight values spaced step apart: 1 for a row, 8 for a column. Eight equal
// inputs v give 8v in d[0] and zeros elsewhere.
inline void fdct_1d(float* d, int step) {
    const float t0 = d[0] + d[7 * step], t7 = d[0] - d[7 * step];
    const float t1 = d[step] + d[6 * step], t6 = d[step] - d[6 * step];
    const float t2 = d[2 * step] + d[5 * step], t5 = d[2 * step] - d[5 * step];
    const float t3 = d[3 * step] + d[4 * step], t4 = d[3 * step] - d[4 * step];

    float t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    d[0] = t10 + t11;
    d[4 * step] = t10 - t11;
    const float z1 = (t12 + t13) * 0.707106781f;
    d[2 * step] = t13 + z1;
    d[6 * step] = t13 - z1;

    // Odd outputs, from the differences. t10 to t12 are reused, so the even half must be finished
    // first.
    t10 = t4 + t5;
    t11 = t5 + t6;
    t12 = t6 + t7;
    const float z5 = (t10 - t12) * 0.382683433f;
    const float z2 = 0.541196100f * t10 + z5;
    const float z4 = 1.306562965f * t12 + z5;
    const float z3 = t11 * 0.707106781f;
    const float z11 = t7 + z3, z13 = t7 - z3;
    d[5 * step] = z13 + z2;
    d[3 * step] = z13 - z2;
    d[step] = z11 + z4;
    d[7 * step] = z11 - z4;
}

// Counterpart of fdct_1d for prescaled input, without dividing by 8. A lone d[0] comes out
// unchanged in all eight places.
inline void idct_1d(float* d, int step) {
    float t0 = d[0], t1 = d[2 * step], t2 = d[4 * step], t3 = d[6 * step];
    float t10 = t0 + t2, t11 = t0 - t2;
    float t13 = t1 + t3, t12 = (t1 - t3) * 1.414213562f - t13;
    t0 = t10 + t13;
    t3 = t10 - t13;
    t1 = t11 + t12;
    t2 = t11 - t12;

    float t4 = d[step], t5 = d[3 * step], t6 = d[5 * step], t7 = d[7 * step];
    const float z13 = t6 + t5, z10 = t6 - t5, z11 = t4 + t7, z12 = t4 - t7;
    t7 = z11 + z13;
    t11 = (z11 - z13) * 1.414213562f;
    const float z5 = (z10 + z12) * 1.847759065f;
    t10 = 1.082392200f * z12 - z5;
    t12 = -2.613125930f * z10 + z5;
    // Each of these three builds on the one before, so their order is fixed.
    t6 = t12 - t7;
    t5 = t11 - t6;
    t4 = t10 + t5;

    d[0] = t0 + t7;
    d[7 * step] = t0 - t7;
    d[step] = t1 + t6;
    d[6 * step] = t1 - t6;
    d[2 * step] = t2 + t5;
    d[5 * step] = t2 - t5;
    d[4 * step] = t3 + t4;
    d[3 * step] = t3 - t4;
}

}  // namespace

void make_quant_factors(const uint16_t* steps, int shift, QuantFactors& out) {
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
            const int i = row * 8 + col;
            const float step = static_cast<float>(static_cast<uint32_t>(steps[i]) << shift);
            const float scale = aan_scale[row] * aan_scale[col];
            // The 8 is half of the transform's gain of 64; inverse_dct takes out the other half. A
            // DC step of 3 gives 1/24 forward and 3 inverse. A zero step gives zero both ways
            // instead of dividing by zero.
            out.forward[i] = step > 0 ? 1.0f / (step * scale * 8.0f) : 0.0f;
            out.inverse[i] = step * scale;
        }
    }
}

void forward_dct_quantize(const uint8_t* pixels, int stride, const QuantFactors& q, int16_t* coeffs) {
    float d[64];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) d[y * 8 + x] = static_cast<float>(pixels[y * stride + x]) - 128.0f;
    for (int y = 0; y < 8; ++y) fdct_1d(d + y * 8, 1);
    for (int x = 0; x < 8; ++x) fdct_1d(d + x, 8);
    // Fits int16_t for steps of 1 or more: the largest DC is 64 * 128 / 8 = 1024 in magnitude.
    for (int i = 0; i < 64; ++i) coeffs[i] = static_cast<int16_t>(std::lrint(d[i] * q.forward[i]));
}

// Uses d as its workspace, so the caller's coefficients are overwritten.
void inverse_dct(float* d, uint8_t* out, int stride) {
    for (int x = 0; x < 8; ++x) {
        // Smooth pictures leave most columns with a DC term alone.
        if (d[8 + x] == 0.0f && d[16 + x] == 0.0f && d[24 + x] == 0.0f && d[32 + x] == 0.0f && d[40 + x] == 0.0f &&
            d[48 + x] == 0.0f && d[56 + x] == 0.0f) {
            // Exactly what idct_1d would produce for such a column.
            for (int y = 1; y < 8; ++y) d[y * 8 + x] = d[x];
            continue;
        }
        idct_1d(d + x, 8);
    }
    for (int y = 0; y < 8; ++y) idct_1d(d + y * 8, 1);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Divides by the remaining 8, undoes the level shift and adds 0.5 for rounding: 24
            // becomes 131.5, stored as 131.
            float v = d[y * 8 + x] * 0.125f + 128.5f;
            v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
            out[y * stride + x] = static_cast<uint8_t>(v);
        }
    }
}

}  // namespace vxcemu
