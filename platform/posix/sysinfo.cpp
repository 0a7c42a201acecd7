/*
 * Gathers facts about the machine and its libraries from uname, /proc/cpuinfo, sysinfo and the
 * names of library files. Each query has its own fallback when the system gives no answer: zeros,
 * "?" or false.
 */
#include "platform/sysinfo.h"

#include <stdlib.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <fstream>

// Debian 12's OpenCV 4.6 core library; the build may name another.
#ifndef SLATEVIEW_OPENCV_LIBRARY
#define SLATEVIEW_OPENCV_LIBRARY "libopencv_core.so.406"
#endif

OsVersion os_version() {
    OsVersion v{"Linux", 0, 0, 0};
    utsname names{};
    if (uname(&names) != 0) return v;
    // "6.1.0-18-amd64": major, minor, patch; what follows is the distribution's.
    unsigned long parts[3] = {0, 0, 0};
    const char* p = names.release;
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        // For the release above, 6 and 1 each end at a dot and the loop goes on; 0 ends at the
        // dash and stops it. Without digits strtoul yields 0, so parts not reached or not numeric
        // stay 0.
        parts[i] = std::strtoul(p, &end, 10);
        if (end == p || *end != '.') break;
        p = end + 1;
    }
    v.major = parts[0];
    v.minor = parts[1];
    v.build = parts[2];
    return v;
}

std::string processor_name() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // The key is padded before its colon, so only its ten letters are compared. The first
        // match decides, as the file repeats the entry for each processor.
        if (line.compare(0, 10, "model name") != 0) continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) break;
        std::string name = line.substr(colon + 1);
        if (!name.empty() && name[0] == ' ') name.erase(0, 1);
        if (name.empty()) break;
        return name.substr(0, 255);
    }
    return "?";
}

uint64_t total_physical_memory() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    // totalram counts units of mem_unit bytes; widening first keeps the product from overflowing
    // where long has 32 bits.
    return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

bool file_version(const std::string& path, unsigned parts[4]) {
    // The version is read from the file name, so links are followed to the real file first: a link
    // libx.so.4 to libx.so.4.6.0 gives 4, 6, 0, 0. realpath allocates the result, which is freed
    // once copied.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return false;
    std::string name = resolved;
    free(resolved);
    name = name.substr(name.find_last_of('/') + 1);
    size_t at = name.find(".so.");
    if (at == std::string::npos) return false;
    // Up to four dot-separated numbers; missing ones are 0, anything else fails.
    std::string rest = name.substr(at + 4);
    unsigned values[4] = {0, 0, 0, 0};
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        size_t dot = rest.find('.', start);
        std::string piece = rest.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Rejects a fifth number, an empty piece as in "4..6", and non-digits. Five digits at most
        // keep strtoul in range, and the next check then turns away 65536 to 99999.
        if (count == 4 || piece.empty() || piece.size() > 5 ||
            piece.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        unsigned long value = std::strtoul(piece.c_str(), nullptr, 10);
        if (value > 0xFFFF) return false;
        values[count++] = static_cast<unsigned>(value);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // Copied only after every piece has passed, so a false result leaves the caller's array
    // untouched.
    for (int i = 0; i < 4; ++i) parts[i] = values[i];
    return true;
}

std::string library_file_name(const std::string& stem) { return "lib" + stem + ".so"; }

std::string opencv_library_file_name() { return SLATEVIEW_OPENCV_LIBRARY; }
