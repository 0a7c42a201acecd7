// Clocks: the monotonic high-resolution clock and the local calendar time.
#ifndef PLATFORM_CLOCK_H
#define PLATFORM_CLOCK_H

// Seconds on a monotonic high-resolution clock; safe to call from any thread.
double monotonic_seconds();

struct LocalTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
    int millisecond;
};

LocalTime local_time();

// CPU seconds the calling thread has used so far.
double thread_cpu_seconds();

#endif
