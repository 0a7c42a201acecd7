// Bounded MSB-first bit writer and reader for the frame format. Neither ever
// touches a byte outside the range it was given: the writer sets overflow,
// the reader sets overrun and yields zeros.
#ifndef VXCEMU_BITS_H
#define VXCEMU_BITS_H

#include <cstddef>
#include <cstdint>

namespace vxcemu {

struct BitWriter {
    uint8_t* buffer = nullptr;
    size_t capacity = 0;
    size_t position = 0;  // bytes written
    uint64_t pending = 0; // low pending_bits bits not yet written
    int pending_bits = 0;
    bool overflow = false;
};

inline void bit_writer_init(BitWriter& w, uint8_t* buffer, size_t capacity) {
    w.buffer = buffer;
    w.capacity = capacity;
    w.position = 0;
    w.pending = 0;
    w.pending_bits = 0;
    w.overflow = false;
}

inline void emit_byte(BitWriter& w, uint8_t byte) {
    if (w.position < w.capacity)
        w.buffer[w.position++] = byte;
    else
        w.overflow = true;
}

// Appends the low `count` bits of value, 0 <= count <= 32.
inline void put_bits(BitWriter& w, uint32_t value, int count) {
    if (count == 0) return;
    w.pending = (w.pending << count) | (value & (0xFFFFFFFFull >> (32 - count)));
    w.pending_bits += count;
    if (w.pending_bits >= 32) {
        const uint32_t word = static_cast<uint32_t>(w.pending >> (w.pending_bits - 32));
        if (w.position + 4 <= w.capacity) {
            w.buffer[w.position] = static_cast<uint8_t>(word >> 24);
            w.buffer[w.position + 1] = static_cast<uint8_t>(word >> 16);
            w.buffer[w.position + 2] = static_cast<uint8_t>(word >> 8);
            w.buffer[w.position + 3] = static_cast<uint8_t>(word);
            w.position += 4;
        } else {
            w.overflow = true;
        }
        w.pending_bits -= 32;
        w.pending &= (1ull << w.pending_bits) - 1;
    }
}

inline int bit_length(uint32_t v) { return v == 0 ? 0 : 32 - __builtin_clz(v); }

inline void put_ue(BitWriter& w, uint32_t v) {
    const uint32_t x = v + 1;
    const int n = bit_length(x);
    put_bits(w, 0, n - 1);
    put_bits(w, x, n);
}

inline void put_se(BitWriter& w, int32_t v) {
    put_ue(w, v > 0 ? static_cast<uint32_t>(v) * 2 - 1 : static_cast<uint32_t>(-v) * 2);
}

// Pads with zero bits to the next byte boundary and writes everything held.
inline void flush_to_byte(BitWriter& w) {
    while (w.pending_bits >= 8) {
        emit_byte(w, static_cast<uint8_t>(w.pending >> (w.pending_bits - 8)));
        w.pending_bits -= 8;
    }
    if (w.pending_bits > 0)
        emit_byte(w, static_cast<uint8_t>(w.pending << (8 - w.pending_bits)));
    w.pending = 0;
    w.pending_bits = 0;
}

// Total bits written so far, pending ones included.
inline size_t bits_written(const BitWriter& w) { return w.position * 8 + w.pending_bits; }

struct BitReader {
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    uint64_t cache = 0;  // left-aligned
    int cached = 0;
    bool overrun = false;
};

inline void bit_reader_init(BitReader& r, const uint8_t* begin, const uint8_t* end) {
    r.next = begin;
    r.end = end;
    r.cache = 0;
    r.cached = 0;
    r.overrun = false;
}

inline void refill(BitReader& r) {
    while (r.cached <= 56 && r.next < r.end) {
        r.cache |= static_cast<uint64_t>(*r.next++) << (56 - r.cached);
        r.cached += 8;
    }
}

// Reads `count` bits, 1 <= count <= 32.
inline uint32_t get_bits(BitReader& r, int count) {
    if (r.cached < count) {
        refill(r);
        if (r.cached < count) {
            r.overrun = true;
            r.cached = 0;
            r.cache = 0;
            return 0;
        }
    }
    const uint32_t v = static_cast<uint32_t>(r.cache >> (64 - count));
    r.cache <<= count;
    r.cached -= count;
    return v;
}

// Unsigned Exp-Golomb; values above 2^24 are never written, so a longer
// prefix marks corrupt data (overrun is set).
inline uint32_t get_ue(BitReader& r) {
    if (r.cached < 32) refill(r);
    if (r.cache == 0) {
        r.overrun = true;
        return 0;
    }
    const int zeros = __builtin_clzll(r.cache);
    if (zeros > 24 || 2 * zeros + 1 > r.cached) {
        r.overrun = true;
        return 0;
    }
    r.cache <<= zeros;
    r.cached -= zeros;
    return get_bits(r, zeros + 1) - 1;
}

// Skips to the next byte boundary of the stream.
inline void align_to_byte(BitReader& r) {
    const int drop = r.cached & 7;
    r.cache <<= drop;
    r.cached -= drop;
}

inline int32_t get_se(BitReader& r) {
    const uint32_t u = get_ue(r);
    return (u & 1) ? static_cast<int32_t>((u + 1) / 2) : -static_cast<int32_t>(u / 2);
}

}  // namespace vxcemu

#endif
