/*
 * Turns the kernel's text listing of the address space into a table that can be searched by
 * address. read_crash_maps fills a static text buffer and then a static entry table whose paths
 * point into that text, so a second call overwrites what an earlier result refers to. The lookups
 * scan the table in order, and readable_range builds on mapping_containing to vet memory before it
 * is touched.
 */
#include "platform/posix/crash_maps.h"

#include "platform/posix/crash_io.h"

namespace {

// Sized for sanitizer builds, which map far more regions than a plain run.
constexpr size_t maps_text_capacity = 2 * 1024 * 1024;
constexpr size_t maps_entry_capacity = 16384;

char maps_text[maps_text_capacity];
CrashMapping maps_entries[maps_entry_capacity];

// Moves p past the digits it used and stops at the first other character, which the caller checks;
// false means there was no digit at all.
bool parse_hex(const char*& p, const char* end, uint64_t& value) {
    value = 0;
    const char* start = p;
    while (p < end) {
        char c = *p;
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        value = value * 16 + static_cast<uint64_t>(digit);
        ++p;
    }
    return p != start;
}

bool parse_decimal(const char*& p, const char* end, uint64_t& value) {
    value = 0;
    const char* start = p;
    while (p < end && *p >= '0' && *p <= '9') value = value * 10 + static_cast<uint64_t>(*p++ - '0');
    return p != start;
}

void skip_spaces(const char*& p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
}

// One line: "start-end perms offset major:minor inode   path".
bool parse_line(const char* p, const char* end, CrashMapping& m) {
    uint64_t ignored = 0;
    if (!parse_hex(p, end, m.start) || p >= end || *p++ != '-') return false;
    // Refusing empty and reversed ranges lets later code subtract an address inside the mapping
    // from its end without wrapping.
    if (!parse_hex(p, end, m.end) || m.end <= m.start) return false;
    skip_spaces(p, end);
    if (end - p < 4) return false;
    m.readable = p[0] == 'r';
    m.executable = p[2] == 'x';
    p += 4;
    skip_spaces(p, end);
    if (!parse_hex(p, end, m.offset)) return false;
    skip_spaces(p, end);
    // The device numbers are parsed only to get past them to the inode.
    if (!parse_hex(p, end, ignored) || p >= end || *p++ != ':' || !parse_hex(p, end, ignored))
        return false;
    skip_spaces(p, end);
    if (!parse_decimal(p, end, m.inode)) return false;
    skip_spaces(p, end);
    m.path = p;
    m.path_length = static_cast<size_t>(end - p);
    return true;
}

// Map text into the given entries; returns how many were filled.
size_t parse_crash_maps(const char* text, size_t length, CrashMapping* entries, size_t capacity) {
    size_t count = 0;
    const char* p = text;
    const char* end = text + length;
    while (p < end && count < capacity) {
        const char* line_end = p;
        while (line_end < end && *line_end != '\n') ++line_end;
        CrashMapping m{};
        // A line that does not parse is skipped and the rest of the map is still used.
        if (parse_line(p, line_end, m)) entries[count++] = m;
        p = line_end + 1;
    }
    return count;
}

}  // namespace

CrashMaps read_crash_maps() {
    // A failed read gives length zero and so an empty map, in which no address counts as readable.
    size_t length = read_whole_file("/proc/self/maps", maps_text, maps_text_capacity);
    // A map too large for the buffer is kept up to its last whole line.
    if (length == maps_text_capacity) {
        while (length > 0 && maps_text[length - 1] != '\n') --length;
    }
    size_t count = parse_crash_maps(maps_text, length, maps_entries, maps_entry_capacity);
    return CrashMaps{maps_text, length, maps_entries, count};
}

const CrashMapping* mapping_containing(const CrashMaps& maps, uint64_t address) {
    for (size_t i = 0; i < maps.count; ++i) {
        if (address >= maps.entries[i].start && address < maps.entries[i].end) return &maps.entries[i];
    }
    return nullptr;
}

bool readable_range(const CrashMaps& maps, uint64_t address, uint64_t size) {
    const CrashMapping* m = mapping_containing(maps, address);
    // Comparing with the space left avoids overflow in address + size. In a mapping 0x1000-0x3000,
    // address 0x2F00 passes with size 0x100 and fails with 0x101.
    return m && m->readable && size <= m->end - address;
}
