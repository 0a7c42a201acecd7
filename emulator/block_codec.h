// Coding of one 8x8 block in the frame format (see codec.h).
#ifndef VXCEMU_BLOCK_CODEC_H
#define VXCEMU_BLOCK_CODEC_H

#include "emulator/bits.h"
#include "emulator/dct.h"

namespace vxcemu {

// Longest possible coded block in bytes.
constexpr int max_block_bytes = 256;

// Appends the block at `pixels` to w, padded to a whole byte. dc_only drops
// every AC coefficient (the last resort when a frame does not fit).
void encode_block(const uint8_t* pixels, int stride, const QuantFactors& q, bool dc_only, BitWriter& w);

// Codes a block into `out` (max_block_bytes); returns its length in bytes.
int encode_block_to(const uint8_t* pixels, int stride, const QuantFactors& q, uint8_t* out);

// Reads one block (and the padding after it) into an 8x8 pixel array
// (stride 8). false on corrupt data; `pixels` is then unspecified.
bool decode_block(BitReader& r, const QuantFactors& q, uint8_t* pixels);

}  // namespace vxcemu

#endif
