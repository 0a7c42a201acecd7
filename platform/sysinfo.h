// What the environment report asks of the system: its version, processor,
// memory and the version of a library file.
#ifndef PLATFORM_SYSINFO_H
#define PLATFORM_SYSINFO_H

#include <cstdint>
#include <string>

struct OsVersion {
    const char* name;  // "Windows", "Linux"
    unsigned long major;
    unsigned long minor;
    unsigned long build;  // on Linux the kernel's patch level
};

// Zeros when the system does not tell.
OsVersion os_version();

// The processor's marketing name as the system gives it, or "?"; at most 255 bytes.
std::string processor_name();

// Installed physical memory in bytes; 0 when the query fails.
uint64_t total_physical_memory();

// The four 16-bit parts of a library file's version; false when the file has
// none that can be read. Windows reads the file version resource; Linux reads
// the versioned file name the path resolves to (libX.so -> libX.so.1.2.3).
bool file_version(const std::string& path, unsigned parts[4]);

// A library's file name on this system: "STEM.dll" or "libSTEM.so".
std::string library_file_name(const std::string& stem);

// The file name of the OpenCV library the program is built against.
std::string opencv_library_file_name();

#endif
