/*
 * Turns a 32-bit frame number into a grid of black and white cells in the picture and reads it
 * back. The first and last cells of the top row are fixed white and black and give the reader its
 * levels; the other 40 carry the number and a CRC-8 of it. Writer and reader go through the cells
 * in the same order and take their edges from the same two functions, so a layout change reaches
 * both. The reader returns -1 when one of its checks fails.
 */
#include "emulator/stamp.h"

#include <cmath>

namespace {

constexpr int columns = 7;
constexpr int rows = 6;
constexpr int white_cell = 0;
constexpr int black_cell = columns - 1;

// Cell edges in 800 x 600 design units, scaled to the picture.
int edge_x(int column, int width) { return static_cast<int>(std::lround((16.0 + 16.0 * column) * width / 800.0)); }
// Neighbouring cells share the same rounded edge, so no gap or overlap appears: at height 480, row
// 1 starts at 25.6, rounded to 26.
int edge_y(int row, int height) { return static_cast<int>(std::lround((16.0 + 16.0 * row) * height / 600.0)); }

// Polynomial 0x07, start value 0, highest byte first; crc8(1) is 0x07.
uint8_t crc8(uint32_t value) {
    uint8_t crc = 0;
    for (int byte = 3; byte >= 0; --byte) {
        crc ^= static_cast<uint8_t>(value >> (8 * byte));
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// Bit carried by data cell i (0..39): 32 bits of k, then 8 bits of CRC.
bool cell_bit(uint32_t k, uint8_t crc, int i) {
    return i < 32 ? ((k >> (31 - i)) & 1u) != 0 : ((crc >> (39 - i)) & 1u) != 0;
}

}  // namespace

namespace vxcemu {

void frame_stamp_bounds(int width, int height, int* x0, int* y0, int* x1, int* y1) {
    *x0 = edge_x(0, width);
    *y0 = edge_y(0, height);
    *x1 = edge_x(columns, width);
    *y1 = edge_y(rows, height);
}

void write_frame_stamp(uint8_t* grey, int width, int height, int stride, uint32_t k) {
    const uint8_t crc = crc8(k);
    int data = 0;
    for (int cell = 0; cell < columns * rows; ++cell) {
        bool white;
        if (cell == white_cell)
            white = true;
        else if (cell == black_cell)
            white = false;
        else
            white = cell_bit(k, crc, data++);
        const int c = cell % columns, r = cell / columns;
        const int x0 = edge_x(c, width), x1 = edge_x(c + 1, width);
        const int y0 = edge_y(r, height), y1 = edge_y(r + 1, height);
        for (int y = y0; y < y1 && y < height; ++y)
            for (int x = x0; x < x1 && x < width; ++x)
                grey[static_cast<long>(y) * stride + x] = white ? stamp_white : stamp_black;
    }
}

}  // namespace vxcemu

int64_t read_frame_stamp(const uint8_t* grey, int width, int height, int stride) {
    if (!grey || width < 2 * columns || height < 2 * rows || stride < width) return -1;
    double level[columns * rows];
    for (int cell = 0; cell < columns * rows; ++cell) {
        const int c = cell % columns, r = cell / columns;
        const int x0 = edge_x(c, width), x1 = edge_x(c + 1, width);
        const int y0 = edge_y(r, height), y1 = edge_y(r + 1, height);
        // The middle half of the cell: clear of blur and ringing at its edges.
        const int mx0 = x0 + (x1 - x0) / 4, mx1 = x1 - (x1 - x0) / 4;
        const int my0 = y0 + (y1 - y0) / 4, my1 = y1 - (y1 - y0) / 4;
        // Rejects cells too small to sample or reaching outside the picture, which also keeps the
        // average below from dividing by 0.
        if (mx1 <= mx0 || my1 <= my0 || mx1 > width || my1 > height) return -1;
        long sum = 0;
        for (int y = my0; y < my1; ++y)
            for (int x = mx0; x < mx1; ++x) sum += grey[static_cast<long>(y) * stride + x];
        level[cell] = static_cast<double>(sum) / ((mx1 - mx0) * (my1 - my0));
    }
    const double white = level[white_cell], black = level[black_cell];
    const double contrast = white - black;
    // Also refuses a stamp with white and black swapped, where contrast is negative.
    if (contrast < 40.0) return -1;
    // With white at 230 and black at 20 the threshold is 125, and a cell less than 52.5 away from
    // it is refused.
    const double threshold = (white + black) / 2.0;
    uint64_t bits = 0;
    for (int cell = 0; cell < columns * rows; ++cell) {
        if (cell == white_cell || cell == black_cell) continue;
        // A cell must sit clearly on one side; anything in between is not a stamp.
        if (std::fabs(level[cell] - threshold) < contrast * 0.25) return -1;
        bits = (bits << 1) | (level[cell] > threshold ? 1u : 0u);
    }
    const uint32_t k = static_cast<uint32_t>(bits >> 8);
    if (static_cast<uint8_t>(bits & 0xFF) != crc8(k)) return -1;
    return k;
}
