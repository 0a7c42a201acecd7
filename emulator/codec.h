// Frame format of the camera stand-in, shared by its encoder and decoder.
//
// A frame is self-delimiting: a header, then one independent bit stream per
// row of 8x8 blocks, each starting on a byte boundary so that rows can be
// decoded in parallel.
//
//   offset 0   u32  magic "VXF1"
//   offset 4   u16  width, u16 height (pixels)
//   offset 8   u32  total bytes of the frame, header included
//   offset 12  u8   quantiser shift (steps are table entries << shift)
//   offset 13  u8   reserved (0)
//   offset 14  u16  block rows = ceil(height / 8)
//   offset 16  u32  end offset of each block row's stream, block_rows times
//
// All numbers little-endian. Each block starts on a byte boundary, so that
// the camera can copy the coded blocks it keeps as whole bytes. A block: DC as a signed Exp-Golomb code
// (absolute, not predicted, so that encoded background blocks can be reused
// unchanged), then the count of non-zero AC coefficients (unsigned
// Exp-Golomb), then per coefficient in zigzag order: zero run, magnitude - 1
// (both unsigned Exp-Golomb) and a sign bit.
//
// The quantisation table (128 bytes, what the camera reports) holds 64 steps
// as little-endian u16 in natural (row-major) order.
#ifndef VXCEMU_CODEC_H
#define VXCEMU_CODEC_H

#include <cstddef>
#include <cstdint>

namespace vxcemu {

constexpr uint32_t frame_magic = 0x31465856u;  // "VXF1"
constexpr uint32_t frame_fixed_header_bytes = 16;
constexpr int max_quant_shift = 7;
// The header's 16-bit fields; a camera that large is for testing how the
// program copes with a size beyond any machine's memory.
constexpr uint32_t max_frame_dimension = 65535;

// Bytes of one transferred frame for a picture of this size: the header plus
// a quarter byte per pixel. Both sides use it: the camera never sends more,
// the decoder never reads more. 0 for sizes the format cannot carry.
uint32_t transfer_size_for(uint32_t width, uint32_t height);

uint32_t header_bytes_for(uint32_t height);

// The camera's quantisation table, 128 bytes (64 little-endian u16 steps).
void fill_quant_table(uint8_t* table);

// The steps of the camera's table in natural order.
const uint16_t* camera_quant_steps();

}  // namespace vxcemu

#endif
