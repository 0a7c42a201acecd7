// Holding a step key in the window: the steps speed up with the time held,
// 10 a second for the first second, 50 a second for the next, 200 a second
// after that, each one exact millisecond. The window toolkit repeats a held
// key at a rate of its own (after a delay of its own), and says nothing when
// the key is let go, so the steps come from the time between the press and
// the latest repeat, not from the number of repeats. Main thread only.
#ifndef DISPLAY_HELD_STEP_H
#define DISPLAY_HELD_STEP_H

#include <cstdint>

// Steps taken in all after holding a step key for `held` seconds: 1 at the
// press, then the rates above.
int64_t held_steps_due(double held);

// A toolkit repeats a held key far faster than a hand taps it: a press of the
// same key within this time of the one before is a repeat.
constexpr double key_repeat_gap = 0.1;
// The longest delay before a toolkit's first repeat.
constexpr double first_repeat_delay = 1.0;

// The step key last pressed, the time its hold began and the steps already
// taken for it.
struct HeldStep {
    int key = -1;
    double hold_start = 0.0;
    double last_event = -1.0e300;
    int64_t taken = 0;
    bool repeating = false;  // the toolkit's repeats have begun
};

// The steps to take now for a press (or a repeat) of step key `key`: one for
// a single tap, the steps that the time held has made due during a hold.
int64_t held_step_count(HeldStep& held, int key, double now);

// Another key, or none held: the next step key press starts afresh.
void release_held_step(HeldStep& held);

#endif
