// What playing a loop range must publish, for the loop tests: the model of
// the clock in whole milliseconds, and runs of equal published values.
#ifndef TESTS_APP_LOOP_MODEL_H
#define TESTS_APP_LOOP_MODEL_H

#include <cstddef>
#include <vector>

// The published ms, iteration by iteration, of exact 1 ms steps over the
// range [first, last]: the paused start first; outside the range play
// resumes at the nearest end; past an end the clock wraps to the other, or,
// back and forth, turns to the ms next to it.
inline std::vector<int> expected_loop_ms(int first, int last, int start, int direction, bool bounce,
                                         size_t count) {
    std::vector<int> out{start};
    int t = start;
    while (out.size() < count) {
        if (t < first || t > last) {
            t = t < first ? first : last;
        } else {
            t += direction;
            const bool turns = bounce && last > first;
            if (t > last) {
                t = turns ? last - 1 : first;
                if (turns) direction = -1;
            } else if (t < first) {
                t = turns ? first + 1 : last;
                if (turns) direction = 1;
            }
        }
        out.push_back(t);
    }
    return out;
}

// Consecutive iterations that published the same t and k.
struct PublishedRun {
    int t, k;
    size_t length;
};

template <typename Shown>
std::vector<PublishedRun> published_runs(const std::vector<Shown>& shown) {
    std::vector<PublishedRun> runs;
    for (const Shown& s : shown) {
        if (runs.empty() || runs.back().t != s.t || runs.back().k != s.k) {
            runs.push_back({s.t, s.k, 1});
        } else {
            runs.back().length += 1;
        }
    }
    return runs;
}

#endif
