// Decoder of the frame format (codec.h). It trusts nothing in the frame:
// every read stays inside transfer_size_for(x + width, y + height) bytes,
// and whatever cannot be decoded is shown as mid grey.
#ifndef VXCEMU_DECODER_H
#define VXCEMU_DECODER_H

#include <cstdint>

namespace vxcemu {

enum DecodeResult : int32_t {
    decode_ok = 0,
    decode_bad_argument = 2,
    decode_corrupt = 7,
};

// Decodes the window [x, x + width) x [y, y + height) of a frame whose
// picture is (x + width) x (y + height), `threads` ways in parallel on the
// persistent decoder pool.
int32_t decode_frame(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t line_bytes,
                     const uint8_t* src, const uint8_t* quant_table, uint32_t threads);

}  // namespace vxcemu

#endif
