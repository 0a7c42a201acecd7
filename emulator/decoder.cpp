// Threading: one decode runs its parts on the pool (decode_pool.h); the parts
// write disjoint block rows of the picture and share only the corrupt flag,
// an atomic.
#include "emulator/decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "emulator/bits.h"
#include "emulator/block_codec.h"
#include "emulator/codec.h"
#include "emulator/decode_pool.h"

namespace vxcemu {

namespace {

// Mid grey for whatever cannot be decoded: the rest of a broken row, or the whole window when the
// arguments or the header are rejected.
constexpr uint8_t unknown_grey = 128;

// Built byte by byte, lowest first, so the source needs no alignment and the host's byte order
// does not matter: bytes 34 12 (hex) give 0x1234.
uint32_t get_u16(const uint8_t* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
uint32_t get_u32(const uint8_t* p) {
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Shared by all parts of one decode. decode_frame fills it before run_parallel; from then on the
// parts only read it, except for corrupt.
struct Job {
    uint8_t* dst;
    uint32_t x, y, width, height, line_bytes;
    const uint8_t* src;
    uint32_t header_bytes;
    uint32_t cols, rows;
    int parts;
    QuantFactors quant;
    std::atomic<bool> corrupt{false};
};

void fill_grey(const Job& job, uint32_t px0, uint32_t py0, uint32_t px1, uint32_t py1) {
    // px/py in frame coordinates; only the part inside the output window is written.
    const uint32_t x0 = std::max(px0, job.x), y0 = std::max(py0, job.y);
    // These sums cannot wrap: decode_frame calls this only once x + width and y + height are known
    // to be within max_frame_dimension.
    const uint32_t x1 = std::min(px1, job.x + job.width), y1 = std::min(py1, job.y + job.height);
    for (uint32_t py = y0; py < y1; ++py)
        if (x1 > x0) std::memset(job.dst + static_cast<size_t>(py - job.y) * job.line_bytes + (x0 - job.x), unknown_grey, x1 - x0);
}

// Copies the part of a decoded block that lies inside the output window. With job.x = 5, block
// column 0 has x0 = 5 and x1 = 8, so three pixels starting at pixels + 5 go to output column 0.
void store_block(const Job& job, uint32_t bx, uint32_t by, const uint8_t* pixels) {
    const uint32_t px0 = bx * 8, py0 = by * 8;
    const uint32_t x0 = std::max(px0, job.x), y0 = std::max(py0, job.y);
    const uint32_t x1 = std::min(px0 + 8, job.x + job.width), y1 = std::min(py0 + 8, job.y + job.height);
    // A block wholly left of the window ends here; x1 - x0 is unsigned and would wrap to a huge
    // copy length.
    if (x1 <= x0) return;
    for (uint32_t py = y0; py < y1; ++py)
        std::memcpy(job.dst + static_cast<size_t>(py - job.y) * job.line_bytes + (x0 - job.x),
                    pixels + (py - py0) * 8 + (x0 - px0), x1 - x0);
}

// Row ends come from the table and a row begins where the one before ended, so each row decodes on
// its own, in any order and on any thread.
void decode_row(Job& job, uint32_t by) {
    const uint8_t* table = job.src + frame_fixed_header_bytes;
    const uint32_t begin = by == 0 ? job.header_bytes : get_u32(table + 4 * (by - 1));
    const uint32_t end = get_u32(table + 4 * by);
    BitReader r;
    bit_reader_init(r, job.src + begin, job.src + end);
    uint8_t pixels[64];
    // Starts at column 0 even if the window begins further right: blocks have no offsets of their
    // own, so those on the left must be read to reach the others.
    for (uint32_t bx = 0; bx < job.cols; ++bx) {
        // After a failed block the start of the next one is unknown, so the rest of this row turns
        // grey. Blocks already stored stay, and other rows are not affected.
        if (!decode_block(r, job.quant, pixels)) {
            job.corrupt.store(true, std::memory_order_relaxed);
            fill_grey(job, bx * 8, by * 8, job.cols * 8, by * 8 + 8);
            return;
        }
        store_block(job, bx, by, pixels);
    }
}

void decode_part(void* context, int index) {
    Job& job = *static_cast<Job*>(context);
    // Only the block rows that reach into the output window.
    const uint32_t first = job.y / 8, last = job.rows;
    const uint32_t count = last - first;
    // Neighbouring parts share a boundary, so no row is skipped or decoded twice. Ten rows in four
    // parts split at 0, 2, 5, 7 and 10.
    const uint32_t begin = first + count * index / job.parts, end = first + count * (index + 1) / job.parts;
    for (uint32_t by = begin; by < end; ++by) decode_row(job, by);
}

// Checks the header against the size the caller expects; every offset it
// yields lies inside [header, total] with total within the transfer size.
bool header_valid(const Job& job, uint32_t frame_width, uint32_t frame_height, uint32_t limit, int* shift) {
    const uint8_t* s = job.src;
    if (get_u32(s) != frame_magic) return false;
    if (get_u16(s + 4) != frame_width || get_u16(s + 6) != frame_height) return false;
    const uint32_t total = get_u32(s + 8);
    if (total < job.header_bytes || total > limit) return false;
    // The row count has to match before the loop below walks that many table entries.
    if (s[12] > max_quant_shift || get_u16(s + 14) != job.rows) return false;
    uint32_t previous = job.header_bytes;
    for (uint32_t r = 0; r < job.rows; ++r) {
        const uint32_t end = get_u32(s + frame_fixed_header_bytes + 4 * r);
        // Ends may repeat, which means an empty row, but not fall: decode_row relies on begin <=
        // end <= total.
        if (end < previous || end > total) return false;
        previous = end;
    }
    if (previous != total) return false;
    *shift = s[12];
    return true;
}

}  // namespace

int32_t decode_frame(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t line_bytes,
                     const uint8_t* src, const uint8_t* quant_table, uint32_t threads) {
    if (!dst || width == 0 || height == 0 || line_bytes < width) return decode_bad_argument;
    // Added in 64 bits so that a large x cannot wrap past the limit: 0xFFFFFFF8 + 16 would be 8 in
    // 32 bits.
    const uint64_t frame_width = static_cast<uint64_t>(x) + width, frame_height = static_cast<uint64_t>(y) + height;
    const uint32_t limit = frame_width <= max_frame_dimension && frame_height <= max_frame_dimension
                               ? transfer_size_for(static_cast<uint32_t>(frame_width), static_cast<uint32_t>(frame_height))
                               : 0;
    Job job;
    job.dst = dst;
    job.x = x;
    job.y = y;
    job.width = width;
    job.height = height;
    job.line_bytes = line_bytes;
    job.src = src;
    job.cols = static_cast<uint32_t>((frame_width + 7) / 8);
    job.rows = static_cast<uint32_t>((frame_height + 7) / 8);
    // Painted with a plain loop because fill_grey adds x + width in 32 bits, which may wrap for
    // the sizes turned down here.
    if (limit == 0 || !src || !quant_table) {
        for (uint32_t line = 0; line < height; ++line) std::memset(dst + static_cast<size_t>(line) * line_bytes, unknown_grey, width);
        return decode_bad_argument;
    }
    job.header_bytes = header_bytes_for(static_cast<uint32_t>(frame_height));
    int shift = 0;
    if (!header_valid(job, static_cast<uint32_t>(frame_width), static_cast<uint32_t>(frame_height), limit, &shift)) {
        fill_grey(job, x, y, x + width, y + height);
        return decode_corrupt;
    }
    uint16_t steps[64];
    for (int i = 0; i < 64; ++i) steps[i] = static_cast<uint16_t>(get_u16(quant_table + 2 * i));
    make_quant_factors(steps, shift, job.quant);
    // At least 1, since height is not zero: y = 20 and height = 4 give 3 rows, of which the first
    // 20 / 8 = 2 lie above the window.
    const uint32_t useful_rows = job.rows - y / 8;
    const uint32_t wanted = threads == 0 ? 1 : std::min<uint32_t>(threads, decode_pool_threads);
    // Four parts a thread: the busy middle of the picture is not left to one of them.
    job.parts = static_cast<int>(std::max<uint32_t>(1, std::min(wanted * 4, useful_rows)));
    run_parallel(job.parts, static_cast<int>(wanted), decode_part, &job);
    // All parts have finished by now, so the flag is final. A corrupt result still leaves a full
    // window, with the decodable blocks in place.
    return job.corrupt.load() ? decode_corrupt : decode_ok;
}

}  // namespace vxcemu
