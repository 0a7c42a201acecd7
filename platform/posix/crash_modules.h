// The ELF files loaded into the process, found in its memory map at crash
// time: one entry per file, in address order, never overlapping.
#ifndef PLATFORM_POSIX_CRASH_MODULES_H
#define PLATFORM_POSIX_CRASH_MODULES_H

#include <cstddef>
#include <cstdint>

#include "platform/posix/crash_maps.h"

struct CrashModule {
    uint64_t base;
    uint64_t size;
    const char* path;  // into the maps text, not terminated
    size_t path_length;
    uint64_t inode;
    unsigned char build_id[64];
    size_t build_id_length;  // 0 when the file carries none
};

// Fills modules from the map; reads ELF headers only where the map says the
// memory is readable. Returns how many were found, at most capacity.
size_t find_crash_modules(const CrashMaps& maps, CrashModule* modules, size_t capacity);

#endif
