/*
 * Decodes a minidump held in memory into a plain Minidump, checking ranges and sizes on the way.
 * parse_minidump checks the header and directory and collects the stream table, then parse_streams
 * decodes the types it knows, and the first thread's registers are read last. All reads go through
 * one Bytes view, with offsets counted from the start of the file. The first problem found while
 * decoding ends the work and is described in error; what was decoded before it stays filled, so
 * callers look at error first.
 */
#include "minidump_reader.h"

#include <set>

namespace {

struct Bytes {
    // Borrowed from the caller, so the vector must outlive the view. The readers below do no range
    // check of their own; fits has to be asked first.
    const std::vector<uint8_t>& data;
    bool fits(uint64_t at, uint64_t n) const { return at + n <= data.size(); }
    uint64_t get(uint64_t at, int n) const {
        uint64_t v = 0;
        // Goes from the last byte to the first, which reads little-endian values whatever the
        // host's byte order or the alignment: 4D 44 4D 50 becomes 0x504D444D.
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | data[at + i];
        return v;
    }
    uint16_t u16(uint64_t at) const { return static_cast<uint16_t>(get(at, 2)); }
    uint32_t u32(uint64_t at) const { return static_cast<uint32_t>(get(at, 4)); }
    uint64_t u64(uint64_t at) const { return get(at, 8); }
};

// Picks the length by the size of the code point, with six bits in each following byte. 0x65E5
// takes the three-byte branch and gives E6 97 A5.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A string is a 4-byte length in bytes, then UTF-16 units, then a zero unit the length does not
// count. "ab" has length 4, and 6 bytes must fit after the length field. On false, out is left as
// it was.
bool read_string(const Bytes& b, uint32_t rva, std::string& out) {
    if (!b.fits(rva, 4)) return false;
    uint32_t length = b.u32(rva);
    if (length % 2 != 0 || !b.fits(rva + 4, uint64_t(length) + 2)) return false;
    if (b.u16(rva + 4 + length) != 0) return false;  // terminator
    out.clear();
    for (uint32_t i = 0; i < length; i += 2) {
        uint32_t unit = b.u16(rva + 4 + i);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 2 < length) {
            uint32_t low = b.u16(rva + 4 + i + 2);
            // Joins a surrogate pair: D83D and DCF7 give 0x10000 + 0xF400 + 0xF7 = 0x1F4F7. The
            // extra step of i then passes over the second unit.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        append_utf8(out, unit);
    }
    return true;
}

DumpMemory read_descriptor(const Bytes& b, uint64_t at) {
    return DumpMemory{b.u64(at), b.u32(at + 8), b.u32(at + 12)};
}

// Returns an empty text when the list is well formed. The size must match exactly: two entries of
// 48 bytes need 4 + 96 = 100. The product is taken in 64 bits, so a huge count cannot wrap into a
// match. The caller has already checked that the stream lies in the file.
std::string check_list(const DumpStream& s, const Bytes& b, uint32_t entry_size, uint32_t& count) {
    if (s.size < 4) return "list stream too small";
    count = b.u32(s.rva);
    if (s.size != 4 + uint64_t(count) * entry_size) return "list stream size is not exact";
    return "";
}

std::string parse_streams(const Bytes& b, Minidump& d) {
    for (const DumpStream& s : d.streams) {
        if (!b.fits(s.rva, s.size)) return "stream outside the file";
        uint32_t count = 0;
        std::string e;
        switch (s.type) {
        case 3:  // thread list
            if (!(e = check_list(s, b, 48, count)).empty()) return e;
            for (uint32_t i = 0; i < count; ++i) {
                uint64_t at = s.rva + 4 + 48ull * i;
                DumpThread t{b.u32(at), read_descriptor(b, at + 24), b.u32(at + 40), b.u32(at + 44)};
                if (!b.fits(t.stack.rva, t.stack.size)) return "thread stack outside the file";
                // The fixed size matters beyond this check: parse_minidump later reads registers
                // at offsets up to 248 in the first thread's context without asking again.
                if (t.context_size != 1232 || !b.fits(t.context_rva, t.context_size))
                    return "thread context is not a whole AMD64 context";
                d.threads.push_back(t);
            }
            break;
        case 4:  // module list
            if (!(e = check_list(s, b, 108, count)).empty()) return e;
            for (uint32_t i = 0; i < count; ++i) {
                uint64_t at = s.rva + 4 + 108ull * i;
                DumpModule m{b.u64(at), b.u32(at + 8), "", 0, {}};
                // The entry holds only offsets to the name and the CodeView record, which lie
                // elsewhere in the file and so need checks of their own.
                if (!read_string(b, b.u32(at + 20), m.name)) return "bad module name";
                uint32_t cv_size = b.u32(at + 76), cv_rva = b.u32(at + 80);
                if (cv_size > 0) {
                    if (cv_size < 4 || !b.fits(cv_rva, cv_size)) return "bad CodeView record";
                    m.cv_signature = b.u32(cv_rva);
                    // The first four bytes are the signature and the rest is the id, so a 24-byte
                    // record gives 20 bytes. With a size of zero the signature stays 0 and the id
                    // empty.
                    m.build_id.assign(b.data.begin() + cv_rva + 4, b.data.begin() + cv_rva + cv_size);
                }
                d.modules.push_back(m);
            }
            break;
        case 5:  // memory list
            if (!(e = check_list(s, b, 16, count)).empty()) return e;
            for (uint32_t i = 0; i < count; ++i) {
                DumpMemory m = read_descriptor(b, s.rva + 4 + 16ull * i);
                if (!b.fits(m.rva, m.size)) return "memory range outside the file";
                d.memory.push_back(m);
            }
            break;
        case 6:  // exception
            // The last field read is four bytes at 164, which end exactly at 168.
            if (s.size != 168) return "exception stream size";
            d.exception_thread = b.u32(s.rva);
            d.exception_code = b.u32(s.rva + 8);
            d.exception_flags = b.u32(s.rva + 12);
            d.exception_address = b.u64(s.rva + 24);
            d.exception_context_size = b.u32(s.rva + 160);
            d.exception_context_rva = b.u32(s.rva + 164);
            break;
        case 7:  // system info
            if (s.size != 56) return "system info size";
            d.architecture = b.u16(s.rva);
            d.platform = b.u32(s.rva + 20);
            break;
        case 0x47670004:
            d.proc_status.assign(b.data.begin() + s.rva, b.data.begin() + s.rva + s.size);
            break;
        case 0x47670009:
            d.maps.assign(b.data.begin() + s.rva, b.data.begin() + s.rva + s.size);
            break;
        // Other stream types are accepted and skipped, but their range has been checked above like
        // the rest.
        default:
            break;
        }
    }
    return "";
}

}  // namespace

Minidump parse_minidump(const std::vector<uint8_t>& bytes) {
    Minidump d;
    Bytes b{bytes};
    if (!b.fits(0, 32) || b.u32(0) != 0x504D444D) {
        d.error = "no MDMP header";
        return d;
    }
    d.version = b.u32(4);
    uint32_t count = b.u32(8), directory = b.u32(12);
    // Only the low 16 bits are compared; the upper half may hold anything. If the directory check
    // fails too, its message replaces this one.
    if ((d.version & 0xFFFF) != 0xA793) d.error = "wrong version";
    if (!b.fits(directory, 12ull * count)) d.error = "directory outside the file";
    if (!d.error.empty()) return d;
    std::set<uint32_t> types;
    for (uint32_t i = 0; i < count; ++i) {
        DumpStream s{b.u32(directory + 12 * i), b.u32(directory + 12 * i + 4),
                     b.u32(directory + 12 * i + 8)};
        // insert reports false for a type already seen. Without this, a second list of the same
        // type would be appended to the first.
        if (!types.insert(s.type).second) {
            d.error = "duplicate stream";
            return d;
        }
        d.streams.push_back(s);
    }
    d.error = parse_streams(b, d);
    // A thread is stored only after its context passed the checks, so these reads stay in the
    // file. Without threads the fields keep their zeros.
    if (d.error.empty() && !d.threads.empty()) {
        const uint32_t c = d.threads[0].context_rva;
        d.context_flags = b.u32(c + 48);
        d.rsp = b.u64(c + 152);
        d.rip = b.u64(c + 248);
    }
    return d;
}
