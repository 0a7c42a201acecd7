// What the picture-age benchmarks share: the emulator's capture clock (the
// file VXCEMU_CLOCK names: "capture clock: frame K at SECONDS", steady
// clock) and the figures they report.
#ifndef BENCH_PROGRAM_CAPTURE_CLOCK_H
#define BENCH_PROGRAM_CAPTURE_CLOCK_H

#include <cstdint>
#include <string>
#include <vector>

struct ClockMark {
    int64_t frame;
    double seconds;
};

// The marks of the clock file; empty when it has none (yet).
std::vector<ClockMark> read_capture_clock(const std::string& clock_file);

// Capture time of frame k, 1 ms per frame from the last mark at or before
// it (stamps are k modulo 2^32; runs are far shorter).
double capture_time(const std::vector<ClockMark>& marks, int64_t k);

struct AgeFigures {
    std::size_t count = 0;
    double median = 0, p95 = 0, max = 0;
};

AgeFigures figures_of(std::vector<double> ages_ms);

// "what: N pictures, median X ms, p95 Y ms, max Z ms"
void print_figures(const char* what, const AgeFigures& f);

#endif
