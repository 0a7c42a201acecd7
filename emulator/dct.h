// 8x8 DCT of the frame format (separable scaled AAN factorisation, in float).
#ifndef VXCEMU_DCT_H
#define VXCEMU_DCT_H

#include <cstdint>

namespace vxcemu {

// Zigzag scan: position i of the scan is coefficient zigzag_order[i] (row-major).
extern const uint8_t zigzag_order[64];

// Per-coefficient factors folding the AAN scaling into quantisation.
struct QuantFactors {
    float forward[64];  // multiply forward output by this, then round
    float inverse[64];  // multiply quantised value by this before the inverse
};

void make_quant_factors(const uint16_t* steps, int shift, QuantFactors& out);

// Forward DCT of 8x8 pixels (level-shifted by 128) and quantisation into
// row-major coefficients.
void forward_dct_quantize(const uint8_t* pixels, int stride, const QuantFactors& q, int16_t* coeffs);

// Inverse of the dequantised row-major coefficients (already multiplied by
// QuantFactors::inverse) into an 8x8 block of pixels, clamped to 0..255.
void inverse_dct(float* coeffs, uint8_t* out, int stride);

}  // namespace vxcemu

#endif
