/*
 * Stores frame times as decimal text, and reads back exactly as many as the caller has frames,
 * whatever the file holds.
 */
#include "clips/clip_times.h"

#include <fstream>

bool write_clip_times(const std::string& path, const std::vector<int64_t>& times) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const int64_t ms : times) out << ms << '\n';
    // Flushed before the test, as a write error may show only when the buffer empties.
    out.flush();
    return static_cast<bool>(out);
}

std::vector<int64_t> read_clip_times(const std::string& path, size_t frames) {
    std::vector<int64_t> times;
    times.reserve(frames);
    std::ifstream in(path);
    long long value = 0;
    while (times.size() < frames && in >> value) times.push_back(value);
    while (times.size() < frames) times.push_back(static_cast<int64_t>(times.size()));
    return times;
}
