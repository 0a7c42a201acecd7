// Main thread only: the window's record of the step key held.
#include "display/held_step.h"

#include <algorithm>
#include <cmath>

namespace {

struct Rate {
    double until;      // seconds held
    double per_second;
};

const Rate rates[] = {{1.0, 10.0}, {2.0, 50.0}, {HUGE_VAL, 200.0}};

}  // namespace

int64_t held_steps_due(double held) {
    if (!(held > 0.0)) return 1;
    double steps = 0.0;
    double from = 0.0;
    for (const Rate& rate : rates) {
        const double to = std::min(held, rate.until);
        steps += (to - from) * rate.per_second;
        if (held <= rate.until) break;
        from = rate.until;
    }
    // A hair over, so that a hold of exactly 0.1 s counts its step at 0.1 s.
    return 1 + static_cast<int64_t>(std::floor(steps + 1e-9));
}

int64_t held_step_count(HeldStep& held, int key, double now) {
    const double gap = now - held.last_event;
    if (key == held.key && gap < key_repeat_gap) {
        // The toolkit's repeats: as many steps as the time held has made due.
        held.repeating = true;
        held.last_event = now;
        const int64_t steps = std::max<int64_t>(held_steps_due(now - held.hold_start) - held.taken, 0);
        held.taken += steps;
        return steps;
    }
    if (key == held.key && gap < first_repeat_delay && !held.repeating && held.taken == 1) {
        // A second tap, or the toolkit's first repeat after its delay: one
        // step, and if repeats follow, the hold began at the press.
        held.last_event = now;
        held.taken = 2;
        return 1;
    }
    held.key = key;
    held.hold_start = now;
    held.last_event = now;
    held.taken = 1;
    held.repeating = false;
    return 1;
}

void release_held_step(HeldStep& held) { held = HeldStep{}; }
