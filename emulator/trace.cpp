/*
 * Keeps two optional text logs, each behind a file pointer that is null while that log is off. The
 * open functions swap the pointer and the write functions test it under the same lock, so no line
 * goes to a file already closed.
 */
#include "emulator/trace.h"

#include <cstdio>
#include <mutex>

namespace vxcemu {

namespace {

std::mutex trace_mutex;  // guards trace_file and clock_file
std::FILE* trace_file = nullptr;
std::FILE* clock_file = nullptr;

}  // namespace

void trace_open(const std::string& path) {
    std::lock_guard<std::mutex> lock(trace_mutex);
    // The old file is closed first, so a path that cannot be opened leaves tracing off instead of
    // continuing in the earlier file.
    if (trace_file) std::fclose(trace_file);
    trace_file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    if (!path.empty() && !trace_file)
        std::fprintf(stderr, "VXCLIB emulator: VXCEMU_TRACE=\"%s\" cannot be opened for appending; not tracing\n", path.c_str());
}

void trace_call(const char* name) {
    std::lock_guard<std::mutex> lock(trace_mutex);
    if (!trace_file) return;
    std::fprintf(trace_file, "%s\n", name);
    std::fflush(trace_file);
}

void capture_clock_open(const std::string& path) {
    std::lock_guard<std::mutex> lock(trace_mutex);
    if (clock_file) std::fclose(clock_file);
    clock_file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    if (!path.empty() && !clock_file)
        std::fprintf(stderr, "VXCLIB emulator: VXCEMU_CLOCK=\"%s\" cannot be opened for appending\n",
                     path.c_str());
}

void trace_capture_clock(uint64_t k, double seconds) {
    std::lock_guard<std::mutex> lock(trace_mutex);
    if (!clock_file) return;
    // Frame 0 at 12.5 seconds gives "capture clock: frame 0 at 12.500000".
    std::fprintf(clock_file, "capture clock: frame %llu at %.6f\n",
                 static_cast<unsigned long long>(k), seconds);
    std::fflush(clock_file);
}

}  // namespace vxcemu
