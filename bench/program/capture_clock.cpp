/*
 * Parses the clock file into marks, extrapolates capture times from them, and reduces ages to the
 * printed figures.
 */
#include "capture_clock.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

std::vector<ClockMark> read_capture_clock(const std::string& clock_file) {
    std::vector<ClockMark> marks;
    std::ifstream in(clock_file);
    std::string line;
    while (std::getline(in, line)) {
        long long k = 0;
        double seconds = 0;
        // Lines that don't yield both numbers are skipped.
        if (std::sscanf(line.c_str(), "capture clock: frame %lld at %lf", &k, &seconds) == 2)
            marks.push_back(ClockMark{k, seconds});
    }
    return marks;
}

double capture_time(const std::vector<ClockMark>& marks, int64_t k) {
    // Needs at least one mark; a frame before the first is counted back from it.
    const ClockMark* mark = &marks.front();
    for (const ClockMark& m : marks) {
        // The last match in file order wins, so marks must ascend by frame.
        if (m.frame <= k) mark = &m;
    }
    return mark->seconds + static_cast<double>(k - mark->frame) / 1000.0;
}

AgeFigures figures_of(std::vector<double> v) {
    AgeFigures f;
    if (v.empty()) return f;
    std::sort(v.begin(), v.end());
    f.count = v.size();
    f.median = v[(v.size() - 1) / 2];
    // The index truncates: 20 values give 18.05, so v[18], the second largest.
    f.p95 = v[static_cast<std::size_t>(0.95 * static_cast<double>(v.size() - 1))];
    f.max = v.back();
    return f;
}

void print_figures(const char* what, const AgeFigures& f) {
    std::printf("%s: %zu pictures, median %.1f ms, p95 %.1f ms, max %.1f ms\n", what, f.count,
                f.median, f.p95, f.max);
}
