// Frame numbering when the library hands a frame over after a newer one:
// late, repeated and wrapped sequence numbers, through on_frame_at, with the
// ring's order by frame number and the counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/camera.h"
#include "camera/record_store_internal.h"

namespace {

const size_t slots = 8;

struct Arrival {
    uint16_t sequence;
    char label;  // the frame's one byte, to follow it through the ring
    double t = 50.0;
    bool damaged = false;
};

struct LateCase {
    const char* name;
    std::vector<Arrival> frames;
    bool window = false;  // a recording window over [10, 100)
    // expected
    std::vector<uint64_t> numbers;  // the ring (or the window) oldest first
    std::string labels;             // the same frames' bytes
    uint32_t dropped;
    uint64_t late;
    uint64_t frame_number;
    char latest;  // the newest frame's byte
};

void PrintTo(const LateCase& c, std::ostream* out) { *out << c.name; }

const std::vector<LateCase>& late_cases() {
    static const std::vector<LateCase> cases = {
        // The report: 10, 12, 11, 13 gave 1, 3, 65538, 65540 and 65,535 dropped.
        {"late_frame_keeps_its_number", {{10, 'a'}, {12, 'b'}, {11, 'c'}, {13, 'd'}}, false,
         {1, 2, 3, 4}, "acbd", 0, 1, 4, 'd'},
        {"late_across_the_wrap", {{65534, 'a'}, {0, 'b'}, {65535, 'c'}, {1, 'd'}}, false,
         {1, 2, 3, 4}, "acbd", 0, 1, 4, 'd'},
        {"wrap_is_an_ordinary_step", {{65535, 'a'}, {0, 'b'}}, false, {1, 2}, "ab", 0, 0, 2, 'b'},
        {"several_late_frames_each_in_place",
         {{1, 'a'}, {5, 'b'}, {3, 'c'}, {2, 'd'}, {4, 'e'}, {6, 'f'}}, false,
         {1, 2, 3, 4, 5, 6}, "adcebf", 0, 3, 6, 'f'},
        {"late_frame_of_a_real_gap_leaves_the_rest_dropped", {{1, 'a'}, {5, 'b'}, {3, 'c'}}, false,
         {1, 3, 5}, "acb", 2, 1, 5, 'b'},
        {"repeated_number_as_before", {{7, 'a'}, {7, 'b'}, {8, 'c'}}, false,
         {1, 1, 2}, "abc", 0, 0, 2, 'c'},
        // An older number seen again was never counted as dropped.
        {"late_copy_of_a_frame_already_seen", {{10, 'a'}, {11, 'b'}, {12, 'c'}, {11, 'd'}}, false,
         {1, 2, 2, 3}, "abdc", 0, 1, 3, 'c'},
        {"late_damaged_frame_counts_but_is_not_kept", {{10, 'a'}, {12, 'b'}, {11, 'c', 50.0, true}},
         false, {1, 3}, "ab", 0, 1, 3, 'b'},
        {"late_frame_from_before_the_first_has_no_number", {{10, 'a'}, {9, 'b'}}, false,
         {1}, "a", 0, 1, 1, 'a'},
        // Half the range behind is read as a step forward, one less as late.
        {"half_the_range_behind_is_a_step", {{40000, 'a'}, {7232, 'b'}}, false,
         {1, 32769}, "ab", 32767, 0, 32769, 'b'},
        {"just_under_half_the_range_behind_is_late",
         {{0, 'a'}, {30000, 'b'}, {60000, 'c'}, {27233, 'd'}}, false,
         {1, 27234, 30001, 60001}, "adbc", 59997, 1, 60001, 'c'},
        // In a recording window the late frame may become the clip's first.
        {"late_frame_in_a_window_goes_to_its_front",
         {{1, 'a', 5.0}, {3, 'b', 10.0}, {2, 'c', 11.0}, {4, 'd', 12.0}}, true,
         {2, 3, 4}, "cbd", 0, 1, 4, 'd'},
        {"late_frame_after_the_window_is_not_recorded",
         {{1, 'a', 20.0}, {3, 'b', 30.0}, {2, 'c', 100.0}}, true,
         {1, 3}, "ab", 0, 1, 3, 'b'},
    };
    return cases;
}

class LateTable : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateTable, NumbersCountsAndRingOrder) {
    const LateCase& c = GetParam();
    CameraState camera;
    camera.transfer_size = 1;
    RecordStoreFields start;
    start.latest_frame.assign(1, '.');
    start.record_slots.assign(slots, std::vector<uint8_t>(1, '-'));
    start.record_frame_numbers.assign(slots, 0);
    start.record_arrival_times.assign(slots, 0.0);
    start.record_sizes.assign(slots, 0);
    if (c.window) {
        start.record_window.start_time = 10.0;
        start.record_window.end_time = 100.0;
        start.record_window.active = true;
    }
    write_record_store(*camera.store, start);

    for (const Arrival& a : c.frames) {
        VXC_XferRecord record{reinterpret_cast<const uint8_t*>(&a.label), 1, a.sequence,
                              static_cast<uint8_t>(a.damaged ? 1 : 0), 0};
        on_frame_at(&record, &camera, a.t);
    }

    const RecordStoreFields store = read_record_store(*camera.store);
    std::vector<uint64_t> numbers;
    std::string labels;
    const uint64_t count = c.window ? store.record_window.window_count : store.ring_filled;
    const uint64_t first = c.window ? store.record_window.window_first
                                    : (store.ring_next + slots - store.ring_filled) % slots;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t slot = (first + i) % slots;
        numbers.push_back(store.record_frame_numbers[slot]);
        labels += static_cast<char>(store.record_slots[slot][0]);
    }
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(store.dropped, c.dropped);
    EXPECT_EQ(store.late, c.late);
    EXPECT_EQ(store.frame_number, c.frame_number);
    EXPECT_EQ(store.received, c.frames.size());
    EXPECT_EQ(static_cast<char>(store.latest_frame[0]), c.latest);
}

INSTANTIATE_TEST_SUITE_P(Late, LateTable, ::testing::ValuesIn(late_cases()),
                         [](const ::testing::TestParamInfo<LateCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
