// Frame intake: numbering, counters, the newest frame and the record ring,
// fed with exact arrival times so the window's boundaries are exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "camera/record_store.h"
#include "camera/record_store_internal.h"

namespace {

const size_t transfer = 8;
const size_t slots = 3;

// What a case passes to the callback: a whole record, or a null pointer in place of the record,
// its data or the user context.
enum class Call { frame, no_record, no_data, no_context };

// The default arrival time of 50 falls inside the default window of 0 to 100, so a case that names
// no time tests something other than the window's bounds.
struct Frame {
    uint16_t sequence;
    std::string bytes;  // the frame's content; its length is the byte count
    double t = 50.0;    // arrival time
    bool damaged = false;
    Call call = Call::frame;
};

// An open recording's window over [start, end); inactive is the live ring.
struct Window {
    bool active = true;
    double start = 0.0;
    double end = 100.0;
    bool frozen = false;  // a kept clip
};

// frame_number follows the sequence numbers, gaps and damaged frames included, while
// latest_counter goes up by one for each intact frame taken. The length of recorded_numbers is
// also the expected ring_filled and, for an active window, window_count.
struct IntakeCase {
    const char* name;
    Window window;
    std::vector<Frame> frames;
    uint32_t received, dropped, damaged;
    uint64_t frame_number, latest_counter;
    bool has_frame;
    std::string latest;
    std::vector<uint64_t> recorded_numbers;  // record slots 0, 1, ...; the rest untouched
    std::vector<std::string> recorded_slots;
};

// The closest doubles below the bounds: before_10 misses a window starting at 10 by the least
// possible step, and before_20 is the last time inside one ending at 20.
const double before_10 = std::nextafter(10.0, 0.0);
const double before_20 = std::nextafter(20.0, 0.0);

// GoogleTest finds this through the argument's type and prints the case's name in failures in
// place of its raw bytes.
void PrintTo(const IntakeCase& c, std::ostream* out) { *out << c.name; }

// The first frame is number 1 whatever its sequence. After that the number grows by the 16-bit
// difference: 10 to 13 adds 3, giving 4 with 2 dropped; 65535 to 0 adds 1; a repeat adds 0. With
// an intact, a damaged and an intact frame the number reaches 3 while latest_counter stops at 2.
const std::vector<IntakeCase>& intake_cases() {
    // Dots and dashes are the fixture's fill. A two-byte frame after a full one leaves bbaaaaaa in
    // the latest frame but bb------ in its own slot, which held only fill. The fourth frame goes
    // over slot 0 in the live ring but is left out of an active window, so a recording keeps its
    // start.
    static const std::vector<IntakeCase> cases = {
        {"first_frame_500", {}, {{500, "aaaaaaaa"}},
         1, 0, 0, 1, 1, true, "aaaaaaaa", {1}, {"aaaaaaaa"}},
        {"wrap_65535_to_0", {}, {{65535, "aaaaaaaa"}, {0, "bbbbbbbb"}},
         2, 0, 0, 2, 2, true, "bbbbbbbb", {1, 2}, {"aaaaaaaa", "bbbbbbbb"}},
        {"gap_10_to_13", {}, {{10, "aaaaaaaa"}, {13, "bbbbbbbb"}},
         2, 2, 0, 4, 2, true, "bbbbbbbb", {1, 4}, {"aaaaaaaa", "bbbbbbbb"}},
        {"repeated_number_keeps_its_frame_number", {}, {{7, "aaaaaaaa"}, {7, "bbbbbbbb"}},
         2, 0, 0, 1, 2, true, "bbbbbbbb", {1, 1}, {"aaaaaaaa", "bbbbbbbb"}},
        {"damaged_frame_counts_and_numbers_only", {},
         {{5, "aaaaaaaa"}, {6, "bbbbbbbb", 50.0, true}, {7, "cccccccc"}},
         3, 0, 1, 3, 2, true, "cccccccc", {1, 3}, {"aaaaaaaa", "cccccccc"}},
        {"only_damaged_frames", {}, {{5, "aaaaaaaa", 50.0, true}},
         1, 0, 1, 1, 0, false, "........", {}, {}},
        {"longer_frame_cut_to_transfer_size", {}, {{1, "abcdefghij"}},
         1, 0, 0, 1, 1, true, "abcdefgh", {1}, {"abcdefgh"}},
        {"shorter_frame_keeps_buffer_tails", {}, {{1, "aaaaaaaa"}, {2, "bb"}},
         2, 0, 0, 2, 2, true, "bbaaaaaa", {1, 2}, {"aaaaaaaa", "bb------"}},
        {"window_start_inclusive", {true, 10.0, 20.0},
         {{1, "aaaaaaaa", before_10}, {2, "bbbbbbbb", 10.0}},
         2, 0, 0, 2, 2, true, "bbbbbbbb", {2}, {"bbbbbbbb"}},
        {"window_end_exclusive", {true, 10.0, 20.0},
         {{1, "aaaaaaaa", before_20}, {2, "bbbbbbbb", 20.0}},
         2, 0, 0, 2, 2, true, "bbbbbbbb", {1}, {"aaaaaaaa"}},
        {"live_ring_records_at_any_time", {false, 0.0, 0.0},
         {{1, "aaaaaaaa", -5.0}, {2, "bbbbbbbb", 500.0}},
         2, 0, 0, 2, 2, true, "bbbbbbbb", {1, 2}, {"aaaaaaaa", "bbbbbbbb"}},
        {"live_ring_wraps_over_the_oldest", {false, 0.0, 0.0},
         {{1, "aaaaaaaa"}, {2, "bbbbbbbb"}, {3, "cccccccc"}, {4, "dddddddd"}},
         4, 0, 0, 4, 4, true, "dddddddd", {4, 2, 3}, {"dddddddd", "bbbbbbbb", "cccccccc"}},
        {"window_fuller_than_the_store_keeps_its_start", {},
         {{1, "aaaaaaaa"}, {2, "bbbbbbbb"}, {3, "cccccccc"}, {4, "dddddddd"}},
         4, 0, 0, 4, 4, true, "dddddddd", {1, 2, 3}, {"aaaaaaaa", "bbbbbbbb", "cccccccc"}},
        {"frozen_ring_records_nothing", {false, 0.0, 0.0, true}, {{1, "aaaaaaaa"}},
         1, 0, 0, 1, 1, true, "aaaaaaaa", {}, {}},
        {"absent_record", {}, {{1, "aaaaaaaa", 50.0, false, Call::no_record}},
         0, 0, 0, 0, 0, false, "........", {}, {}},
        {"null_frame_pointer", {}, {{1, "aaaaaaaa", 50.0, false, Call::no_data}},
         0, 0, 0, 0, 0, false, "........", {}, {}},
        {"absent_context", {}, {{1, "aaaaaaaa", 50.0, false, Call::no_context}},
         0, 0, 0, 0, 0, false, "........", {}, {}},
    };
    return cases;
}

std::string text_of(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Prepares the start of the store without writing it; the test adds the case's window and then
// writes everything at once.
class IntakeTable : public ::testing::TestWithParam<IntakeCase> {
protected:
    void SetUp() override {
        // The latest frame and the slots get different fill, so a byte that was not written can be
        // recognised in either.
        fields.latest_frame.assign(transfer, '.');
        fields.record_slots.assign(slots, std::vector<uint8_t>(transfer, '-'));
        fields.record_frame_numbers.assign(slots, 0);
        fields.record_arrival_times.assign(slots, 0.0);
        fields.record_sizes.assign(slots, 0);
        camera.transfer_size = transfer;
    }

    CameraState camera;
    RecordStoreFields fields;  // the store's start
};

TEST_P(IntakeTable, Frames) {
    const IntakeCase& c = GetParam();
    fields.record_window.active = c.window.active;
    fields.record_window.start_time = c.window.start;
    fields.record_window.end_time = c.window.end;
    fields.ring_frozen = c.window.frozen;
    write_record_store(*camera.store, fields);

    for (const Frame& f : c.frames) {
        VXC_XferRecord record{};
        // Points into the case's own string, which lives in the static table, so the bytes outlast
        // the call. The size is the full length, 10 for the frame that has to be cut to 8.
        record.data = reinterpret_cast<const uint8_t*>(f.bytes.data());
        record.size = static_cast<uint32_t>(f.bytes.size());
        record.sequence = f.sequence;
        record.damaged = f.damaged ? 1 : 0;
        if (f.call == Call::no_data) record.data = nullptr;
        const VXC_XferRecord* passed = f.call == Call::no_record ? nullptr : &record;
        void* user = f.call == Call::no_context ? nullptr : &camera;
        on_frame_at(passed, user, f.t);
    }
    const RecordStoreFields store = read_record_store(*camera.store);

    EXPECT_EQ(store.received, c.received);
    EXPECT_EQ(store.dropped, c.dropped);
    EXPECT_EQ(store.damaged, c.damaged);
    EXPECT_EQ(store.frame_number, c.frame_number);
    EXPECT_EQ(store.latest_counter, c.latest_counter);
    EXPECT_EQ(store.has_frame, c.has_frame);
    EXPECT_EQ(text_of(store.latest_frame), c.latest);
    // Slots in use, not frames taken: four frames in the live ring give 3.
    EXPECT_EQ(store.ring_filled, c.recorded_numbers.size());
    if (c.window.active) {
        EXPECT_EQ(store.record_window.window_count, c.recorded_numbers.size());
    }
    for (size_t i = 0; i < c.recorded_numbers.size(); ++i) {
        EXPECT_EQ(store.record_frame_numbers[i], c.recorded_numbers[i]) << "slot " << i;
        EXPECT_EQ(text_of(store.record_slots[i]), c.recorded_slots[i]) << "slot " << i;
        // The first dash marks where the frame ended: 2 for bb------. A full slot has none, so
        // find returns npos and min makes it 8.
        const size_t bytes = std::min(c.recorded_slots[i].find('-'), transfer);
        EXPECT_EQ(store.record_sizes[i], bytes) << "slot " << i;
    }
    // Slots past the count are untouched, and no buffer changed size.
    for (size_t i = c.recorded_numbers.size(); i < slots; ++i)
        EXPECT_EQ(text_of(store.record_slots[i]), "--------") << "slot " << i;
    EXPECT_EQ(store.latest_frame.size(), transfer);
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Intake, IntakeTable, ::testing::ValuesIn(intake_cases()),
                         [](const ::testing::TestParamInfo<IntakeCase>& info) {
                             return std::string(info.param.name);
                         });

// The public callback stamps frames with the clock itself: a window that is
// open on every side records, and one that closed in the past does not.
TEST(Intake, CallbackTakesTheArrivalTime) {
    CameraState camera;
    ASSERT_TRUE(size_record_store(*camera.store, slots, transfer));
    const uint8_t bytes[transfer] = {1, 2, 3, 4, 5, 6, 7, 8};
    VXC_XferRecord record{bytes, transfer, 9, 0, 0};

    RecordWindow open;
    open.start_time = -std::numeric_limits<double>::infinity();
    open.end_time = std::numeric_limits<double>::infinity();
    open_record_window(*camera.store, open);
    on_frame(&record, &camera);
    // Takes the window as the first frame left it and moves only its end, so the second frame
    // meets a window that is over while the first frame's counts stay in the store.
    RecordWindow closed = record_window(*camera.store);
    closed.end_time = -1.0;
    RecordStoreFields fields = read_record_store(*camera.store);
    fields.record_window = closed;
    write_record_store(*camera.store, fields);
    record.sequence = 10;
    on_frame(&record, &camera);

    const RecordStoreFields store = read_record_store(*camera.store);
    EXPECT_EQ(store.received, 2u);
    EXPECT_EQ(store.ring_filled, 1u);
    EXPECT_GT(store.record_arrival_times[0], 0.0);
    // A null record does not count as received, so the total stays at 2.
    on_frame(nullptr, &camera);
    EXPECT_EQ(frame_counts(*camera.store).received, 2u);
}

}  // namespace
