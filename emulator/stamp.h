// The machine-readable frame number that the emulated camera stamps into
// every picture, and its reader for tests and benchmarks.
//
// What is stamped: the frame's capture index k, counting every frame the
// camera captured since the transfer began (0, 1, 2, ...), lost frames
// included, modulo 2^32. A frame lost in transfer therefore shows as a gap
// in the stamps of the frames that arrive, exactly like the gap in their
// sequence numbers.
//
// Layout: 7 x 6 cells in the top-left corner, laid out in proportion to the
// picture (on 800 x 600: cells of 16 x 16 px from (16, 16) to (128, 112)).
// Cell 0 (top left) is always white, cell 6 (top right) always black; the
// other 40 cells, row by row, carry the 32 bits of k (most significant
// first) and a CRC-8 of them (polynomial 0x07). Black is grey level 40 and
// white 200, so that both stay apart after brightening with gain 1.5 and
// offset -18, JPEG compression and resizing.
#ifndef VXCEMU_STAMP_H
#define VXCEMU_STAMP_H

#include <cstdint>

namespace vxcemu {

constexpr uint8_t stamp_black = 40;
constexpr uint8_t stamp_white = 200;

// Pixel bounds [x0, x1) x [y0, y1) of the stamp in a picture of this size.
void frame_stamp_bounds(int width, int height, int* x0, int* y0, int* x1, int* y1);

// Draws the stamp of frame k into an 8-bit grey picture.
void write_frame_stamp(uint8_t* grey, int width, int height, int stride, uint32_t k);

}  // namespace vxcemu

// Reads the stamp back from an 8-bit grey picture of any size that shows the
// whole camera picture (scaled, brightened or compressed on the way).
// Returns the frame's capture index k, or -1 when no valid stamp is found.
int64_t read_frame_stamp(const uint8_t* grey, int width, int height, int stride);

#endif
