// Holding an arrow key: the steps due after a time held, and the steps taken
// for the presses and repeats that the window toolkit reports.
#include <gtest/gtest.h>

#include "display/held_step.h"

namespace {

TEST(HeldStep, StepsDueByTimeHeld) {
    struct Due {
        double held;
        int64_t steps;
    } table[] = {
        {-1.0, 1}, {0.0, 1},   {0.05, 1},   {0.1, 2},    {0.95, 10},  {1.0, 11},   // 10 a second
        {1.02, 12}, {1.5, 36}, {1.99, 60},  {2.0, 61},                             // then 50
        {2.005, 62}, {2.5, 161}, {3.0, 261}, {10.0, 1661},                         // then 200
    };
    for (const Due& d : table) EXPECT_EQ(held_steps_due(d.held), d.steps) << d.held << " s";
}

// The toolkit's repeats at its own delay and rate: the steps taken follow
// the time held from the press, not the number of repeats.
TEST(HeldStep, HoldTakesTheStepsOfTheTimeHeld) {
    struct Toolkit {
        double delay, interval;
    } toolkits[] = {{0.25, 0.033}, {0.5, 0.04}, {0.66, 0.025}};
    const int right = 0x27;
    for (const Toolkit& toolkit : toolkits) {
        SCOPED_TRACE(toolkit.delay);
        HeldStep held;
        const double press = 50.0;
        int64_t taken = held_step_count(held, right, press);
        EXPECT_EQ(taken, 1);
        taken += held_step_count(held, right, press + toolkit.delay);
        EXPECT_EQ(taken, 2);
        double now = press + toolkit.delay;
        while (now < press + 3.2) {
            now += toolkit.interval;
            taken += held_step_count(held, right, now);
            ASSERT_EQ(taken, held_steps_due(now - press)) << now - press << " s held";
        }
        // Let go, then a tap: one step again.
        EXPECT_EQ(held_step_count(held, right, now + 0.3), 1);
    }
}

TEST(HeldStep, TapsAndOtherKeysStepOnce) {
    const int left = 0x25, right = 0x27;
    HeldStep held;
    for (double at : {10.0, 10.3, 10.6, 10.9, 11.2}) EXPECT_EQ(held_step_count(held, right, at), 1) << at;
    // Another arrow, or another key between two presses, starts afresh.
    EXPECT_EQ(held_step_count(held, left, 11.25), 1);
    EXPECT_EQ(held_step_count(held, right, 11.27), 1);
    release_held_step(held);
    EXPECT_EQ(held_step_count(held, right, 11.29), 1);
}

}  // namespace
