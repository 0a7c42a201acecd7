// Camera set-up and shutdown against the emulator library, one child process
// per case so that each has its own library settings: the log lines of every
// library call, "TQ-3 is not available." at most once, and which shutdown
// calls reach the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <chrono>
#include <thread>

#include "camera/camera.h"
#include "camera/record_store.h"
#include "camera/decode.h"
#include "camera/recording.h"
#include "camera/record_store_internal.h"
#include "emulator/stamp.h"
#include "platform/clock.h"
#include "child_run.h"

namespace {

const double gain = 1.5;  // the program's fixed brightening

// The library calls of a full start, in order, then those of the shutdown.
const std::vector<std::string> start_calls = {
    "VXC_Initialize",     "VXC_DetectDevice2",  "VXC_OpenDevice2",
    "VXC_SetResolution",  "VXC_SetFramerateShutter", "VXC_GetResolution",
    "VXC_GetQuantization2", "VXC_GetXferDataSize", "VXC_SetRingBufferCount",
    "VXC_BeginXferData"};

// The start calls up to and including `last`, followed by `then`.
std::vector<std::string> calls(const std::string& last, std::vector<std::string> then = {}) {
    // The failing call itself belongs in the list, because the trace names a call whatever status
    // it returned. So calls("VXC_OpenDevice2") gives the first three names, and
    // calls("VXC_OpenDevice2", {"VXC_CloseDevice"}) would give four.
    std::vector<std::string> out;
    for (const std::string& call : start_calls) {
        out.push_back(call);
        // The test comes after the push, which is what makes `last` inclusive. A name that is not
        // in start_calls never matches and yields the whole start sequence, so a misspelt name
        // shows up as a trace mismatch.
        if (call == last) break;
    }
    out.insert(out.end(), then.begin(), then.end());
    return out;
}

// Both calls are expected only once the transfer has begun. A start that fails after the device
// was opened expects VXC_CloseDevice alone, and one that fails earlier expects neither.
const std::vector<std::string> shutdown_calls = {"VXC_EndXferData", "VXC_CloseDevice"};

// One start and shutdown with everything expected of it. The log holds statuses and the program's
// own lines, while the trace holds bare call names, so a call that was made but not logged, or
// logged but not made, fails one of the two.
struct SetupCase {
    const char* name;
    // Variables for the emulator in the child process; an empty list leaves it at its defaults.
    Environment environment;
    uint32_t shutter;
    // Decides the number of record slots, and with it the frame count in the settings line.
    double record_seconds;
    bool camera_ok;
    std::vector<std::string> log;
    std::vector<std::string> trace;
    // Compared as text with what the child prints, for example "1200 1200 sized", or "0 0 empty"
    // when the start ended before the store was set up.
    const char* store;  // record slots, frame numbers, and whether every buffer is sized
};

// Expected right after the line that explains the failure, and before the VXC_CloseDevice line
// where a device was open.
const char* const not_available = "TQ-3 is not available.";
// The frame count follows from the recording length: (1.0 + 0.1) s at 1000 fps plus 100 spare
// slots is 1200. The shutter comes from the case, and cases with another size, shutter or length
// spell out their own line.
const char* const settings_1200 = "TQ-3 settings: 800x600, 1000 fps, shutter 1/1000, record buffer 1200 frames, pre-trigger 0.00 s";

using Lines = std::vector<std::string>;

// Keeps the order of the parts, which matters because logs are compared line by line. A part may
// also be a braced list of strings written in place.
Lines join(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The lines of a camera that opens and takes 1000 fps with the shutter.
Lines opened(const std::string& cameras = "1", const std::string& resolution = "0",
             const std::string& shutter = "1000") {
    // The arguments are pasted in as text. Only the resolution status may be nonzero here:
    // opened("1", "4") describes a refused 800x600, after which the start still goes on to set the
    // frame rate.
    return {"VXC_Initialize: 0", "VXC_DetectDevice2: 0, " + cameras + " camera(s)",
            "VXC_OpenDevice2: 0", "VXC_SetResolution(800, 600): " + resolution,
            "VXC_SetFramerateShutter(1000, " + shutter + "): 0"};
}

// All three queries succeeding. A case where one of them fails writes its lines out instead, since
// nothing after the failing query is called except the close.
const Lines geometry = {"VXC_GetResolution: 0", "VXC_GetQuantization2: 0", "VXC_GetXferDataSize: 0"};
const Lines started = {"VXC_SetRingBufferCount: 0", "VXC_BeginXferData: 0"};
// A stalled camera's shutdown: the end of the transfer, totals, the close.
const Lines stalled_end = {"VXC_EndXferData: 0", "TQ-3 total: received 0, dropped 0, damaged 0, late 0",
                           "VXC_CloseDevice: 0"};
const Lines closed = {"VXC_CloseDevice: 0"};

// GoogleTest finds this by argument type and prints the case name in failure messages instead of
// the raw bytes of the struct.
void PrintTo(const SetupCase& c, std::ostream* out) { *out << c.name; }

// Every case whose start succeeds sets VXCEMU_STALL, so no frame arrives and the totals line is
// the same on every run. Without it the received count would depend on how long the child happened
// to run.
const std::vector<SetupCase>& setup_cases() {
    // Slot counts are truncated, not rounded: 0.7 + 0.1 is slightly under 0.8 in a double, so 0.7
    // s gives 799 + 100 = 899 slots. For 1e14 s the sum keeps only 0.09375 of the 0.1, the product
    // rounds to 10^17 + 96, and the extra 100 gives the 100000000000000196 in the log.
    static const std::vector<SetupCase> cases = {
        {"camera_ok", {{"VXCEMU_STALL", "1"}}, 1000, 1.0, true,
         join({opened(), geometry, {settings_1200}, started, stalled_end}),
         calls("VXC_BeginXferData", shutdown_calls), "1200 1200 sized"},
        {"shutter_and_clip_length", {{"VXCEMU_STALL", "1"}}, 2000, 0.7, true,
         join({opened("1", "0", "2000"), geometry,
               {"TQ-3 settings: 800x600, 1000 fps, shutter 1/2000, record buffer 899 frames, pre-trigger 0.00 s"},
               started, stalled_end}),
         calls("VXC_BeginXferData", shutdown_calls), "899 899 sized"},
        {"initialize_fails", {{"VXCEMU_FAIL", "VXC_Initialize:3"}}, 1000, 1.0, false,
         {"VXC_Initialize: 3", not_available},
         calls("VXC_Initialize"), "0 0 empty"},
        {"detection_fails", {{"VXCEMU_FAIL", "VXC_DetectDevice2:4"}}, 1000, 1.0, false,
         {"VXC_Initialize: 0", "VXC_DetectDevice2: 4, 0 camera(s)", not_available},
         calls("VXC_DetectDevice2"), "0 0 empty"},
        {"no_camera", {{"VXCEMU_CAMERAS", "0"}}, 1000, 1.0, false,
         {"VXC_Initialize: 0", "VXC_DetectDevice2: 0, 0 camera(s)", not_available},
         calls("VXC_DetectDevice2"), "0 0 empty"},
        {"two_cameras_open_the_first", {{"VXCEMU_CAMERAS", "2"}, {"VXCEMU_STALL", "1"}}, 1000,
         1.0, true, join({opened("2"), geometry, {settings_1200}, started, stalled_end}),
         calls("VXC_BeginXferData", shutdown_calls), "1200 1200 sized"},
        {"open_fails", {{"VXCEMU_FAIL", "VXC_OpenDevice2:6"}}, 1000, 1.0, false,
         {"VXC_Initialize: 0", "VXC_DetectDevice2: 0, 1 camera(s)", "VXC_OpenDevice2: 6",
          not_available},
         calls("VXC_OpenDevice2"), "0 0 empty"},
        {"resolution_refused_keeps_the_cameras_own",
         {{"VXCEMU_SIZE", "640x480"}, {"VXCEMU_STALL", "1"}}, 1000, 1.0, true,
         join({opened("1", "4"), geometry,
               {"TQ-3 settings: 640x480, 1000 fps, shutter 1/1000, record buffer 1200 frames, pre-trigger 0.00 s"},
               started, stalled_end}),
         calls("VXC_BeginXferData", shutdown_calls), "1200 1200 sized"},
        {"framerate_refused_closes_without_end",
         {{"VXCEMU_FAIL", "VXC_SetFramerateShutter:8"}}, 1000, 1.0, false,
         {"VXC_Initialize: 0", "VXC_DetectDevice2: 0, 1 camera(s)", "VXC_OpenDevice2: 0",
          "VXC_SetResolution(800, 600): 0", "VXC_SetFramerateShutter(1000, 1000): 8",
          not_available, "VXC_CloseDevice: 0"},
         calls("VXC_SetFramerateShutter", {"VXC_CloseDevice"}), "0 0 empty"},
        // A failing query leaves no camera: no settings line, no store, and
        // the open device is closed without an end of transfer.
        {"resolution_query_fails", {{"VXCEMU_FAIL", "VXC_GetResolution:9"}}, 1000, 1.0, false,
         join({opened(), {"VXC_GetResolution: 9", not_available}, closed}),
         calls("VXC_GetResolution", {"VXC_CloseDevice"}), "0 0 empty"},
        {"quantization_query_fails", {{"VXCEMU_FAIL", "VXC_GetQuantization2:9"}}, 1000, 1.0, false,
         join({opened(), {"VXC_GetResolution: 0", "VXC_GetQuantization2: 9", not_available}, closed}),
         calls("VXC_GetQuantization2", {"VXC_CloseDevice"}), "0 0 empty"},
        {"transfer_size_query_fails", {{"VXCEMU_FAIL", "VXC_GetXferDataSize:9"}}, 1000, 1.0, false,
         join({opened(),
               {"VXC_GetResolution: 0", "VXC_GetQuantization2: 0", "VXC_GetXferDataSize: 9",
                not_available},
               closed}),
         calls("VXC_GetXferDataSize", {"VXC_CloseDevice"}), "0 0 empty"},
        {"ring_refused_is_only_logged",
         {{"VXCEMU_FAIL", "VXC_SetRingBufferCount:2"}, {"VXCEMU_STALL", "1"}}, 1000, 1.0, true,
         join({opened(), geometry, {settings_1200},
               {"VXC_SetRingBufferCount: 2", "VXC_BeginXferData: 0"}, stalled_end}),
         calls("VXC_BeginXferData", shutdown_calls), "1200 1200 sized"},
        {"transfer_refused_closes_without_totals", {{"VXCEMU_FAIL", "VXC_BeginXferData:5"}}, 1000,
         1.0, false,
         join({opened(), geometry, {settings_1200},
               {"VXC_SetRingBufferCount: 0", "VXC_BeginXferData: 5", not_available}, closed}),
         calls("VXC_BeginXferData", {"VXC_CloseDevice"}), "1200 1200 sized"},
        {"end_and_close_failures_are_logged",
         {{"VXCEMU_FAIL", "VXC_EndXferData:5,VXC_CloseDevice:3"}, {"VXCEMU_STALL", "1"}}, 1000,
         1.0, true,
         join({opened(), geometry, {settings_1200}, started,
               {"VXC_EndXferData: 5", "TQ-3 total: received 0, dropped 0, damaged 0, late 0",
                "VXC_CloseDevice: 3"}}),
         calls("VXC_BeginXferData", shutdown_calls), "1200 1200 sized"},
        // A camera far larger than any machine's memory: the store is checked
        // before anything is taken, and the run goes on without the camera.
        {"oversized_camera_does_not_fit_in_memory", {{"VXCEMU_SIZE", "20000x20000"}}, 1000, 1.0,
         false,
         join({opened("1", "4"), geometry,
               {"TQ-3 record buffer of 1200 frames (114548 MB) does not fit in memory",
                not_available},
               closed}),
         calls("VXC_GetXferDataSize", {"VXC_CloseDevice"}), "0 0 empty"},
        // 10^17 record slots: far beyond memory, and beyond 64 bits in bytes.
        {"record_store_beyond_any_memory", {}, 1000, 1e14, false,
         join({opened(), geometry,
               {"TQ-3 record buffer of 100000000000000196 frames (11476516723632834 MB) does not "
                "fit in memory",
                not_available},
               closed}),
         calls("VXC_GetXferDataSize", {"VXC_CloseDevice"}), "0 0 empty"},
    };
    return cases;
}

class SetupTable : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupTable, LogAndLibraryCalls) {
    const SetupCase& c = GetParam();
    // A failed expectation inside the child would not reach this process, so the child only
    // reports, through its exit code and the result file, and the checks are made here afterwards.
    ChildRun run = run_in_child(c.environment, [&c](std::FILE* result) {
        CameraState camera;
        CameraSettings settings;
        settings.shutter = c.shutter;
        settings.record_seconds = c.record_seconds;
        const bool ok = start_camera(camera, settings);
        // Read before the shutdown, so it shows what the start left behind. A refused transfer,
        // for instance, returns false but leaves a store that is already sized.
        const RecordStoreFields store = read_record_store(*camera.store);
        // Starts with the newest-frame buffer and then takes in each slot, so a single buffer of
        // the wrong length is enough to clear it.
        bool sized = store.latest_frame.size() == camera.transfer_size;
        for (const std::vector<uint8_t>& slot : store.record_slots)
            sized = sized && slot.size() == camera.transfer_size;
        // "empty" is tested first because a store without buffers and a transfer size of 0 would
        // otherwise compare equal and be reported as sized.
        std::fprintf(result, "%zu %zu %s", store.record_slots.size(),
                     store.record_frame_numbers.size(),
                     store.latest_frame.empty() ? "empty" : sized ? "sized" : "unsized");
        // The shutdown runs after a failed start too. That is how the trace covers stopping with
        // no device, with an open device only, and with a running transfer.
        close_record_window(*camera.store);
        stop_camera(camera);
        return ok ? 0 : 1;
    });
    // Without a finished child there is no log or trace worth comparing, so the test stops here.
    ASSERT_NE(run.exit_code, -1) << "the child did not finish";
    EXPECT_EQ(run.exit_code == 0, c.camera_ok);
    // Whole lists are compared, so an extra, missing or reordered line fails, including a second
    // "not available" line.
    EXPECT_EQ(run.log, c.log);
    EXPECT_EQ(run.trace, c.trace);
    EXPECT_EQ(run.result, c.store);
}

INSTANTIATE_TEST_SUITE_P(Setup, SetupTable, ::testing::ValuesIn(setup_cases()),
                         [](const ::testing::TestParamInfo<SetupCase>& info) {
                             // Becomes part of the test's name, so case names must be unique and
                             // use only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// A camera that keeps 801 x 600: lines of 804 bytes for the decoder, pictures
// of 801 columns, and the frame's stamp still readable after conditioning.
TEST(Width801, EndToEnd) {
    // No stall here, unlike the successful table cases: the test needs a real frame to decode.
    ChildRun run = run_in_child({{"VXCEMU_SIZE", "801x600"}}, [](std::FILE* result) {
        CameraState camera;
        const bool ok = start_camera(camera, CameraSettings{});
        DecodeBuffers buffers;
        init_decode_buffers(buffers, camera);
        const double give_up = monotonic_seconds() + 30.0;
        // The picture stays empty until a frame has been decoded. The limit of 30 s turns a camera
        // that delivers nothing into a failed comparison instead of a hang.
        while (ok && buffers.processed_picture.empty() && monotonic_seconds() < give_up) {
            decode_live_frame(camera, buffers, monotonic_seconds(), gain);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const cv::Mat& shown = buffers.processed_picture;
        // The row step is passed apart from the width because rows may be longer in memory than
        // their visible columns. An empty picture has no data to read and ends up as "unreadable".
        const int64_t stamp = shown.empty() ? -1
                                            : read_frame_stamp(shown.data, shown.cols, shown.rows,
                                                               static_cast<int>(shown.step));
        std::fprintf(result, "stride %u grey %dx%d view %dx%d processed %dx%d stamp %s",
                     camera.stride, buffers.grey_picture.cols, buffers.grey_picture.rows,
                     buffers.grey_view.cols, buffers.grey_view.rows, shown.cols, shown.rows,
                     stamp >= 0 ? "read" : "unreadable");
        close_record_window(*camera.store);
        stop_camera(camera);
        return ok ? 0 : 1;
    });
    ASSERT_EQ(run.exit_code, 0);
    // The grey picture is as wide as the stride, 804, and the view leaves out the 3 columns beyond
    // the camera's 801, so they do not reach the processed picture.
    EXPECT_EQ(run.result,
              "stride 804 grey 804x600 view 801x600 processed 801x600 stamp read");
    ASSERT_GE(run.log.size(), 9u);
    // The request for 800x600 must be refused; which status the library gives is left open.
    EXPECT_NE(run.log[3], "VXC_SetResolution(800, 600): 0");
    EXPECT_EQ(run.log[8],
              "TQ-3 settings: 801x600, 1000 fps, shutter 1/1000, record buffer 1200 frames, pre-trigger 0.00 s");
    ASSERT_GE(run.log.size(), 2u);
    // The totals come just before the close line. Frames did arrive, so the counts vary and only
    // the start of the line is compared; rfind with position 0 matches at the beginning or not at
    // all.
    EXPECT_EQ(run.log[run.log.size() - 2].rfind("TQ-3 total: received ", 0), 0u)
        << run.log[run.log.size() - 2];
}

}  // namespace

namespace {

// A decoder that fails at every frame: one line at the first failure, then
// at most one a second with the failures since the line before. The clock
// is given in steps of 1/32 s (exact in binary), each with a new frame.
TEST(LiveDecode, FailuresAreReportedAtMostOnceASecond) {
    ChildRun run = run_in_child({{"VXCEMU_FAIL", "VXC_DecodeDataMultiThread:7"}},
                                [](std::FILE* result) {
        CameraState camera;
        const bool ok = start_camera(camera, CameraSettings{});
        DecodeBuffers buffers;
        init_decode_buffers(buffers, camera);
        int decoded = 0;
        // 80 steps of 1/32 s cover just under 2.5 s of the given clock, enough for the first
        // report and two more at one-second distances.
        for (int i = 0; ok && i < 80; ++i) {
            const double give_up = monotonic_seconds() + 30.0;
            // Waits in real time for a frame not yet taken, so that each step has one to fail on.
            // The time handed to the decoder is independent of this wait.
            for (;;) {
                if (frame_counts(*camera.store).latest_counter != buffers.last_live_counter) break;
                if (monotonic_seconds() > give_up) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const uint64_t before = buffers.last_live_counter;
            decode_live_frame(camera, buffers, 1000.0 + i / 32.0, gain);
            // Counts frames taken up, not pictures produced: the counter has to move on even
            // though decoding fails, or the same frame would be tried again.
            if (buffers.last_live_counter != before) ++decoded;
        }
        std::fprintf(result, "%d decoded", decoded);
        close_record_window(*camera.store);
        stop_camera(camera);
        return ok ? 0 : 1;
    });
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.result, "80 decoded");
    std::vector<std::string> failures;
    for (const std::string& line : run.log)
        if (line.rfind("TQ-3 decode failed", 0) == 0) failures.push_back(line);
    // Step 0 reports 1 failure. Steps 1 to 32 make 32 more, reported at step 32 when a full second
    // has passed, and steps 33 to 64 do the same. The last 15 failures fall within the next second
    // and get no line.
    EXPECT_EQ(failures, (std::vector<std::string>{"TQ-3 decode failed: 7 (1 times)",
                                                  "TQ-3 decode failed: 7 (32 times)",
                                                  "TQ-3 decode failed: 7 (32 times)"}));
}

}  // namespace
