// The process's memory map as the crash handler sees it: /proc/self/maps read
// with raw system calls into static storage and parsed without allocating.
#ifndef PLATFORM_POSIX_CRASH_MAPS_H
#define PLATFORM_POSIX_CRASH_MAPS_H

#include <cstddef>
#include <cstdint>

struct CrashMapping {
    uint64_t start;
    uint64_t end;
    uint64_t offset;
    uint64_t inode;
    bool readable;
    bool executable;
    const char* path;  // into the maps text, not terminated; empty for anonymous memory
    size_t path_length;
};

struct CrashMaps {
    const char* text;  // the raw file, whole lines only
    size_t text_length;
    const CrashMapping* entries;  // in address order, as the kernel lists them
    size_t count;
};

// Reads and parses the map once; later calls return the same storage refilled.
// For the one crashing thread only (the handler lets no second one in).
CrashMaps read_crash_maps();

const CrashMapping* mapping_containing(const CrashMaps& maps, uint64_t address);

// True when [address, address + size) lies inside one readable mapping.
bool readable_range(const CrashMaps& maps, uint64_t address, uint64_t size);

#endif
