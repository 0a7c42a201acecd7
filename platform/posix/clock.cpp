/*
 * Reads the POSIX clocks: monotonic time for intervals, CPU time of the calling thread, and real
 * time broken down into local calendar fields.
 */
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

double monotonic_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

LocalTime local_time() {
    timespec ts{};
    // One reading supplies both parts, so 987654321 ns becomes millisecond 987 of that same
    // second.
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                     parts.tm_min, parts.tm_sec, static_cast<int>(ts.tv_nsec / 1000000)};
}
