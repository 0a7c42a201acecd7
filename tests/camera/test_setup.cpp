// Camera set-up and shutdown against the emulator library, one child process
// per case so that each has its own library settings: the log lines of every
// library call, "TQ-3 is not available." at most once, and which shutdown
// calls reach the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <chrono>
#include <thread>

#include "camera/camera.h"
#include "camera/decode.h"
#include "camera/recording.h"
#include "emulator/stamp.h"
#include "platform/clock.h"
#include "tests/camera/child_run.h"

namespace {

// The library calls of a full start, in order, then those of the shutdown.
const std::vector<std::string> start_calls = {
    "VXC_Initialize",     "VXC_DetectDevice2",  "VXC_OpenDevice2",
    "VXC_SetResolution",  "VXC_SetFramerateShutter", "VXC_GetResolution",
    "VXC_GetQuantization2", "VXC_GetXferDataSize", "VXC_SetRingBufferCount",
    "VXC_BeginXferData"};

// The start calls up to and including `last`, followed by `then`.
std::vector<std::string> calls(const std::string& last, std::vector<std::string> then = {}) {
    // The break comes after the push, so `last` itself is part of the list:
    // calls("VXC_SetFramerateShutter", {"VXC_CloseDevice"}) gives the first five start calls and
    // then the close, six entries. A name that is not in start_calls never ends the loop early and
    // yields the whole list.
    std::vector<std::string> out;
    for (const std::string& call : start_calls) {
        out.push_back(call);
        if (call == last) break;
    }
    out.insert(out.end(), then.begin(), then.end());
    return out;
}

// Both are expected only where VXC_BeginXferData succeeded. The rows that fail between opening and
// that point, or in that call, name VXC_CloseDevice alone, as there is no transfer to end.
const std::vector<std::string> shutdown_calls = {"VXC_EndXferData", "VXC_CloseDevice"};

// One row of the table: environment sets up the emulator in the child, shutter and record_seconds
// go into Settings, and the last four fields are compared with what the child did.
struct SetupCase {
    const char* name;
    Environment environment;
    uint32_t shutter;
    double record_seconds;
    bool camera_ok;
    std::vector<std::string> log;
    std::vector<std::string> trace;
    // At 1000 fps the rows expect 1200 slots for 1.0 s and 899, not 900, for 0.7 s. A refused
    // transfer still leaves a sized store, because the buffers are made before VXC_BeginXferData;
    // the earlier failures leave it empty.
    const char* store;  // record slots, frame numbers, and whether every buffer is sized
};

const char* const not_available = "TQ-3 is not available.";
// The count is fixed at 0 because the rows that use this line set VXCEMU_STALL. With frames
// running, the number would depend on timing and the exact comparison of the log could not hold.
const char* const stalled_totals = "TQ-3 total: received 0, dropped 0, damaged 0";
const char* const settings_1200 = "TQ-3 settings: 800x600, 1000 fps, shutter 1/1000, record buffer 1200 frames, pre-trigger 0.00 s";

// gtest finds this by argument lookup and prints the row's name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const SetupCase& c, std::ostream* out) { *out << c.name; }

const std::vector<SetupCase>& setup_cases() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid.
    static const std::vector<SetupCase> cases = {
        {"camera_ok", {{"VXCEMU_STALL", "1"}}, 1000, 1.0, true,
         {"VXC_Initialize: 0", "VXC_DetectDevice2: 0, 1 camera(s)", "VXC_OpenDevice2: 0",
          "VXC_SetResolution(800, 600): 0", "VXC_SetFramerateShutter(1000, 1000): 0",
          settings_1200, "VXC_BeginXferData: 0", stalled_totals},
         calls("VXC_BeginXferData", shutdown_calls), "1200 1200 sized"},
        {"shutter_and_clip_length", {{"VXCEMU_STALL", "1"}}, 2000, 0.7, true,
         {"VXC_Initialize: 0", "VXC_DetectDevice2: 0, 1 camera(s)", "VXC_OpenDevice2: 0",
          "VXC_SetResolution(800, 600): 0", "VXC_SetFramerateShutter(1000, 2000): 0",
          "TQ-3 settings: 800x600, 1000 fps, shutter 1/2000, record buffer 899 frames, pre-trigger 0.00 s",
          "VXC_BeginXferData: 0", stalled_totals},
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
         1.0, true,
         {"VXC_Initialize: 0", "VXC_DetectDevice2: 0, 2 camera(s)", "VXC_OpenDevice2: 0",
          "VXC_SetResolution(800, 600): 0", "VXC_SetFramerateShutter(1000, 1000): 0",
          settings_1200, "VXC_BeginXferData: 0", stalled_totals},
         calls("VXC_BeginXferData", shutdown_calls), "1200 1200 sized"},
        {"open_fails", {{"VXCEMU_FAIL", "VXC_OpenDevice2:6"}}, 1000, 1.0, false,
         {"VXC_Initialize: 0", "VXC_DetectDevice2: 0, 1 camera(s)", "VXC_OpenDevice2: 6",
          not_available},
         calls("VXC_OpenDevice2"), "0 0 empty"},
        {"resolution_refused_keeps_the_cameras_own",
         {{"VXCEMU_SIZE", "640x480"}, {"VXCEMU_STALL", "1"}}, 1000, 1.0, true,
         {"VXC_Initialize: 0", "VXC_DetectDevice2: 0, 1 camera(s)", "VXC_OpenDevice2: 0",
          "VXC_SetResolution(800, 600): 4",
          "VXC_SetFramerateShutter(1000, 1000): 0",
          "TQ-3 settings: 640x480, 1000 fps, shutter 1/1000, record buffer 1200 frames, pre-trigger 0.00 s",
          "VXC_BeginXferData: 0", stalled_totals},
         calls("VXC_BeginXferData", shutdown_calls), "1200 1200 sized"},
        {"framerate_refused_closes_without_end",
         {{"VXCEMU_FAIL", "VXC_SetFramerateShutter:8"}}, 1000, 1.0, false,
         {"VXC_Initialize: 0", "VXC_DetectDevice2: 0, 1 camera(s)", "VXC_OpenDevice2: 0",
          "VXC_SetResolution(800, 600): 0", "VXC_SetFramerateShutter(1000, 1000): 8",
          not_available},
         calls("VXC_SetFramerateShutter", {"VXC_CloseDevice"}), "0 0 empty"},
        {"transfer_refused_closes_without_totals", {{"VXCEMU_FAIL", "VXC_BeginXferData:5"}}, 1000,
         1.0, false,
         {"VXC_Initialize: 0", "VXC_DetectDevice2: 0, 1 camera(s)", "VXC_OpenDevice2: 0",
          "VXC_SetResolution(800, 600): 0", "VXC_SetFramerateShutter(1000, 1000): 0",
          settings_1200, "VXC_BeginXferData: 5", not_available},
         calls("VXC_BeginXferData", {"VXC_CloseDevice"}), "1200 1200 sized"},
        // 10^17 record slots: no machine holds them, the run goes on without
        // a camera and without a partial store, and the device is closed.
        {"record_store_cannot_be_allocated", {}, 1000, 1e14, false,
         {"VXC_Initialize: 0", "VXC_DetectDevice2: 0, 1 camera(s)", "VXC_OpenDevice2: 0",
          "VXC_SetResolution(800, 600): 0", "VXC_SetFramerateShutter(1000, 1000): 0",
          "TQ-3 record buffer of 100000000000000196 frames cannot be allocated", not_available},
         calls("VXC_GetXferDataSize", {"VXC_CloseDevice"}), "0 0 empty"},
    };
    return cases;
}

// Holds no state of its own: each row builds its CameraState and Settings inside the child.
class SetupTable : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupTable, LogAndLibraryCalls) {
    const SetupCase& c = GetParam();
    // The body makes no gtest assertions. What it sees travels back as the text in `result` and as
    // the return value, and the parent does the checking.
    ChildRun run = run_in_child(c.environment, [&c](std::FILE* result) {
        CameraState camera;
        Settings settings;
        settings.shutter = c.shutter;
        settings.record_seconds = c.record_seconds;
        const bool ok = start_camera(camera, settings);
        // Stays true only if the latest frame and every slot have exactly the transfer size; one
        // slot of another size turns the result into "unsized".
        bool sized = camera.latest_frame.size() == camera.transfer_size;
        for (const std::vector<uint8_t>& slot : camera.record_slots)
            sized = sized && slot.size() == camera.transfer_size;
        // Empty is tested first, so a start that made no buffers reports "empty" whatever
        // transfer_size holds at that point.
        std::fprintf(result, "%zu %zu %s", camera.record_slots.size(),
                     camera.record_frame_numbers.size(),
                     camera.latest_frame.empty() ? "empty" : sized ? "sized" : "unsized");
        // The store is described above, before the shutdown can touch it. Both stop calls run
        // after a failed start too, so the trace also shows that stop_camera does not close a
        // second time: the row with the refused transfer allows a single VXC_CloseDevice.
        stop_recording(camera);
        stop_camera(camera, ok);
        return ok ? 0 : 1;
    });
    // -1 is kept apart from the body's own 0 and 1. Stopping here avoids comparing the logs of a
    // run that was cut short.
    ASSERT_NE(run.exit_code, -1) << "the child did not finish";
    EXPECT_EQ(run.exit_code == 0, c.camera_ok);
    // Whole lists are compared, so an extra, repeated or reordered line fails the row, a second
    // "not available" included.
    EXPECT_EQ(run.log, c.log);
    EXPECT_EQ(run.trace, c.trace);
    EXPECT_EQ(run.result, c.store);
}

INSTANTIATE_TEST_SUITE_P(Setup, SetupTable, ::testing::ValuesIn(setup_cases()),
                         [](const ::testing::TestParamInfo<SetupCase>& info) {
                             // gtest accepts only letters, digits and underscores here and needs
                             // unique names, which binds the name field of every row.
                             return std::string(info.param.name);
                         });

// A camera that keeps 801 x 600: lines of 804 bytes for the decoder, pictures
// of 801 columns, and the frame's stamp still readable after conditioning.
TEST(Width801, EndToEnd) {
    // Unlike the rows above that start a transfer successfully, this run does not stall the
    // camera, since it needs a real frame to decode.
    ChildRun run = run_in_child({{"VXCEMU_SIZE", "801x600"}}, [](std::FILE* result) {
        CameraState camera;
        Settings settings;
        const bool ok = start_camera(camera, settings);
        DecodeBuffers buffers;
        // Comes after start_camera so that the buffers are laid out for the size the camera kept,
        // not the 800x600 that was asked for.
        init_decode_buffers(buffers, camera);
        const double give_up = monotonic_seconds() + 30.0;
        // Frames arrive on their own time, so the loop polls every millisecond until a processed
        // picture exists. A failed start skips the wait, and after 30 s the loop gives up, which
        // shows as "unreadable" in the result instead of a hang.
        while (ok && buffers.processed_picture.empty() && monotonic_seconds() < give_up) {
            decode_live_frame(camera, buffers, ok, monotonic_seconds(), settings.gain);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const cv::Mat& shown = buffers.processed_picture;
        // Without a picture there is no data to read, so -1 stands for it and is reported like an
        // unreadable stamp; 0 counts as read. The row step is passed separately because rows may
        // be longer than their visible columns.
        const int64_t stamp = shown.empty() ? -1
                                            : read_frame_stamp(shown.data, shown.cols, shown.rows,
                                                               static_cast<int>(shown.step));
        // 801 rounded up to a multiple of 4 is 804, so the grey picture has three more columns
        // than the view and the processed picture.
        std::fprintf(result, "stride %u grey %dx%d view %dx%d processed %dx%d stamp %s",
                     camera.stride, buffers.grey_picture.cols, buffers.grey_picture.rows,
                     buffers.grey_view.cols, buffers.grey_view.rows, shown.cols, shown.rows,
                     stamp >= 0 ? "read" : "unreadable");
        stop_recording(camera);
        stop_camera(camera, ok);
        return ok ? 0 : 1;
    });
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.result,
              "stride 804 grey 804x600 view 801x600 processed 801x600 stamp read");
    // Guards the indexing of entries 3 and 5 and the call of back() below.
    ASSERT_GE(run.log.size(), 6u);
    // Entry 3 follows initialize, detect and open. Any code but 0 will do: what matters is that
    // 800x600 was refused.
    EXPECT_NE(run.log[3], "VXC_SetResolution(800, 600): 0");
    EXPECT_EQ(run.log[5],
              "TQ-3 settings: 801x600, 1000 fps, shutter 1/1000, record buffer 1200 frames, pre-trigger 0.00 s");
    // rfind with position 0 matches only at the start of the line. The rest is left open because
    // the received count varies from run to run.
    EXPECT_EQ(run.log.back().rfind("TQ-3 total: received ", 0), 0u) << run.log.back();
}

}  // namespace
