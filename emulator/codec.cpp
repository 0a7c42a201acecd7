#include "emulator/codec.h"

namespace vxcemu {

namespace {

// The usual luminance table, scaled for about quality 90: the camera's link
// has room for two bits a pixel and the picture is meant to look clean.
constexpr uint16_t base_steps[64] = {
    3, 2, 2, 3, 5, 8, 10, 12,  2, 2, 3, 4, 5, 12, 12, 11,
    3, 3, 3, 5, 8, 11, 14, 11, 3, 3, 4, 6, 10, 17, 16, 12,
    4, 4, 7, 11, 14, 22, 21, 15, 5, 7, 11, 13, 16, 21, 23, 18,
    10, 13, 16, 17, 21, 24, 24, 20, 14, 18, 19, 20, 22, 20, 21, 20};

}  // namespace

uint32_t header_bytes_for(uint32_t height) {
    return frame_fixed_header_bytes + 4u * ((height + 7u) / 8u);
}

uint32_t transfer_size_for(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width > max_frame_dimension || height > max_frame_dimension)
        return 0;
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    const uint64_t bytes = header_bytes_for(height) + (pixels + 3) / 4;
    return static_cast<uint32_t>((bytes + 7) & ~static_cast<uint64_t>(7));
}

void fill_quant_table(uint8_t* table) {
    for (int i = 0; i < 64; ++i) {
        table[2 * i] = static_cast<uint8_t>(base_steps[i] & 0xFF);
        table[2 * i + 1] = static_cast<uint8_t>(base_steps[i] >> 8);
    }
}

const uint16_t* camera_quant_steps() { return base_steps; }

}  // namespace vxcemu
