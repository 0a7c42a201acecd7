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

// A fixed cadence on the monotonic clock, called when the slot next_slot
// has been used at time now: the next slot is one interval after the last
// one, not after now, so late iterations do not push all later slots back.
// Only when a whole slot was missed (a stall, or the first use) does the grid
// start again from now.
inline void advance_cadence(double& next_slot, double now, double interval) {
    next_slot += interval;
    if (next_slot <= now) next_slot = now + interval;
}

// CPU seconds the calling thread has used so far.
double thread_cpu_seconds();

#endif
