// Setting the camera up: detection, resolution, injected failures, the call
// trace and malformed settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/stamp.h"
#include "emulator_test_support.h"

namespace {

// Asks for detection kind 2 and puts the camera count together from the first four result bytes,
// lowest byte first. The call's own code goes out through the pointer, so a caller can tell "no
// cameras" from "detection failed".
uint32_t detected_cameras(int32_t* code) {
    uint8_t param[VXC_DETECT_PARAM_BYTES] = {2};
    uint8_t result[VXC_DETECT_RESULT_BYTES] = {};
    *code = VXC_DetectDevice2(param, result);
    return result[0] | (result[1] << 8) | (result[2] << 16) | (static_cast<uint32_t>(result[3]) << 24);
}

void ignore_frame(const VXC_XferRecord*, void*) {}

std::string temp_path(const char* name) {
    return ::testing::TempDir() + name + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".txt";
}

// A file that cannot be opened gives an empty list, which the caller's check on the number of
// lines then catches.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The whole set-up and shutdown as the program runs it; returns each call's code.
std::vector<int32_t> run_program_sequence() {
    // No code is checked on the way: after an injected failure the sequence still makes every
    // remaining call, so the list has 13 entries and the trace can be compared in full.
    std::vector<int32_t> codes;
    codes.push_back(VXC_Initialize());
    int32_t code;
    detected_cameras(&code);
    codes.push_back(code);
    VXC_HANDLE h = nullptr;
    codes.push_back(VXC_OpenDevice2(0, &h));
    codes.push_back(VXC_SetResolution(h, 800, 600));
    codes.push_back(VXC_SetFramerateShutter(h, 1000, 1000));
    uint32_t w = 0, hh = 0, size = 0;
    uint8_t quant[VXC_QUANT_TABLE_BYTES];
    codes.push_back(VXC_GetResolution(h, &w, &hh));
    codes.push_back(VXC_GetQuantization2(h, quant));
    codes.push_back(VXC_GetXferDataSize(h, &size));
    codes.push_back(VXC_SetRingBufferCount(h, 64));
    codes.push_back(VXC_BeginXferData(h, ignore_frame, nullptr));
    // The decoder gets a zero buffer of its own, so the sequence does not depend on a frame
    // arriving. 800 is already a multiple of 4, so the picture needs no line padding.
    std::vector<uint8_t> frame(120320, 0), picture(800 * 600);
    codes.push_back(VXC_DecodeDataMultiThread(picture.data(), 0, 0, 800, 600, 800, frame.data(), quant, 4));
    codes.push_back(VXC_EndXferData(h));
    codes.push_back(VXC_CloseDevice(h));
    // codes.back() is the result of the close just made; h is still null if the open gave no
    // handle, and then there is nothing to release.
    if (h && codes.back() != 0) {
        // Close failed by request: release the camera for the next case.
        configure({});
        VXC_CloseDevice(h);
    }
    return codes;
}

// Same order as the calls in run_program_sequence: one index picks the name here, the code in its
// result and the line in the trace. Index 10 is the decoder.
const char* const call_names[] = {"VXC_Initialize",        "VXC_DetectDevice2",    "VXC_OpenDevice2",
                                  "VXC_SetResolution",     "VXC_SetFramerateShutter", "VXC_GetResolution",
                                  "VXC_GetQuantization2",  "VXC_GetXferDataSize",  "VXC_SetRingBufferCount",
                                  "VXC_BeginXferData",     "VXC_DecodeDataMultiThread", "VXC_EndXferData",
                                  "VXC_CloseDevice"};

// Makes each of the 13 calls fail in turn. For i = 2 the setting is "VXC_OpenDevice2:42", so
// codes[2] must be 42 and codes[0] and codes[1] must be 0. Later codes are not checked, since
// those calls may fail as a consequence, for example for want of a handle.
TEST(Setup, InjectedFailureReturnsItsCodeAndTheTraceNamesEveryCall) {
    const std::string trace = temp_path("vxcemu_trace");
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(call_names[i]);
        // Each round starts without the previous round's file, so the lines read below belong to
        // this one.
        std::remove(trace.c_str());
        // 40 to 52: never 0, and different for each call, so a code can be tied to the call that
        // was told to fail.
        const int32_t injected = 40 + i;
        // The result is not asserted, because in round 0 the VXC_Initialize made here is itself
        // the call told to fail.
        configure({{"VXCEMU_FAIL", std::string(call_names[i]) + ":" + std::to_string(injected)}, {"VXCEMU_TRACE", trace}});
        const std::vector<int32_t> codes = run_program_sequence();
        ASSERT_EQ(codes.size(), 13u);
        EXPECT_EQ(codes[i], injected);
        // Every call before the failing one worked; the decoder's all-zero
        // frame is reported corrupt, which is no injected failure.
        for (int j = 0; j < i; ++j) {
            if (j == 10) continue;
            EXPECT_EQ(codes[j], 0) << call_names[j];
        }
        const std::vector<std::string> lines = lines_of(trace);
        // configure() made one VXC_Initialize call of its own before the sequence.
        ASSERT_GE(lines.size(), 14u);
        for (int j = 0; j < 13; ++j) EXPECT_EQ(lines[1 + j], call_names[j]);
    }
    std::remove(trace.c_str());
}

TEST(Setup, DetectionReportsTheConfiguredCameras) {
    struct Case {
        const char* cameras;
        uint32_t count;
    };
    // A null pointer leaves the variable unset, which must give the default of one camera.
    for (const Case& c : {Case{nullptr, 1}, Case{"0", 0}, Case{"2", 2}}) {
        SCOPED_TRACE(c.cameras ? c.cameras : "default");
        if (c.cameras)
            ASSERT_EQ(configure({{"VXCEMU_CAMERAS", c.cameras}}), 0);
        else
            ASSERT_EQ(configure({}), 0);
        int32_t code;
        EXPECT_EQ(detected_cameras(&code), c.count);
        // Finding no camera is not an error: the count is 0 and the code is 0 as well.
        EXPECT_EQ(code, 0);
        // Handles stay open until the loop ends, so with two cameras both are open at the same
        // time.
        std::vector<VXC_HANDLE> open;
        // Goes one index past the last camera: with a count of 2, cameras 0 and 1 must open and 2
        // must be refused; with 0, even camera 0 is refused.
        for (uint32_t i = 0; i <= c.count; ++i) {
            VXC_HANDLE h = nullptr;
            const int32_t r = VXC_OpenDevice2(i, &h);
            EXPECT_EQ(r == 0, i < c.count) << "camera " << i;
            if (r == 0) open.push_back(h);
        }
        for (VXC_HANDLE h : open) EXPECT_EQ(VXC_CloseDevice(h), 0);
    }
}

TEST(Setup, CameraOfAnotherSizeRefuses800x600AndKeepsItsOwn) {
    ASSERT_EQ(configure({{"VXCEMU_SIZE", "801x600"}}), 0);
    TestCamera cam;
    ASSERT_TRUE(open_test_camera(cam, 512));
    EXPECT_NE(VXC_SetResolution(cam.handle, 800, 600), 0);
    EXPECT_EQ(VXC_SetResolution(cam.handle, 801, 600), 0);
    EXPECT_EQ(cam.width, 801u);
    EXPECT_EQ(cam.height, 600u);
    EXPECT_EQ(cam.stride, 804u);
    // At least two bits for each pixel: 801 x 600 / 4 is 120150 bytes.
    EXPECT_GE(cam.transfer_size, 801u * 600 / 4);

    Collector c;
    ASSERT_TRUE(collect(cam, c, 50));
    for (size_t i = 0; i < c.frames.size(); ++i) {
        // The padding columns 801..803 of each line are the caller's: untouched.
        std::vector<uint8_t> picture(static_cast<size_t>(cam.stride) * cam.height, 0xEE);
        const std::vector<uint8_t> frame = in_transfer_buffer(cam, c.frames[i].bytes);
        // Called directly because decode() refills the picture with zeros, which would wipe out
        // the 0xEE marks in the padding.
        ASSERT_EQ(VXC_DecodeDataMultiThread(picture.data(), 0, 0, cam.width, cam.height, cam.stride, frame.data(), cam.quant, 4), 0);
        EXPECT_EQ(read_frame_stamp(picture.data(), cam.width, cam.height, cam.stride),
                  capture_index(c.frames[i].sequence));
        for (uint32_t y = 0; y < cam.height; ++y)
            for (uint32_t x = cam.width; x < cam.stride; ++x)
                ASSERT_EQ(picture[y * cam.stride + x], 0xEE) << "x " << x << " y " << y;
    }
    close_test_camera(cam);
}

TEST(Setup, MalformedSettingIsReportedOnceAndItsDefaultUsed) {
    struct Case {
        const char* name;
        const char* value;
    };
    // Some values have the right form but a wrong range or name: 8x6 is refused as a size, 70000
    // does not fit a 16-bit sequence number, and an injected code of 0 would look like success.
    const Case cases[] = {
        {"VXCEMU_CAMERAS", "two"},   {"VXCEMU_SIZE", "800by600"},      {"VXCEMU_SIZE", "8x6"},
        {"VXCEMU_FAIL", "VXC_Nope:3"}, {"VXCEMU_FAIL", "VXC_OpenDevice2:0"}, {"VXCEMU_FAIL", "VXC_OpenDevice2:3,"},
        {"VXCEMU_LOSE", "-3"},       {"VXCEMU_DAMAGE", "1.5"},          {"VXCEMU_SEQ_START", "70000"},
        {"VXCEMU_STALL", "yes"},     {"VXCEMU_THREADS", "0"},          {"VXCEMU_SCENE", "busy"},
        {"VXCEMU_EVENTS", "5.0,,2"}, {"VXCEMU_EVENTS", "-1"},          {"VXCEMU_EVENTS", "1e3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        ::testing::internal::CaptureStderr();
        // The environment is read in VXC_Initialize, so the report is written during this call;
        // the capture covers nothing else.
        const int32_t code = configure({{c.name, c.value}});
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 0);
        EXPECT_NE(err.find(c.name), std::string::npos) << err;
        // One newline means one report, even where a list such as "5.0,,2" is only partly wrong.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

        // Defaults: one 800 x 600 camera that opens and streams.
        int32_t detect;
        EXPECT_EQ(detected_cameras(&detect), 1u);
        TestCamera cam;
        ASSERT_TRUE(open_test_camera(cam, 512));
        EXPECT_EQ(cam.width, 800u);
        EXPECT_EQ(cam.height, 600u);
        // A new collector for each case, since frames and calls only ever grow.
        Collector frames;
        ASSERT_TRUE(collect(cam, frames, 20));
        // Numbered from the default start of 0, in order; a busy machine may
        // skip numbers (dropped frames), never reorder them.
        std::vector<uint8_t> picture;
        for (size_t i = 0; i < frames.frames.size(); ++i) {
            const Frame& f = frames.frames[i];
            // Plain comparison is enough here: numbering starts at 0 and 20 frames stay far from
            // the wrap at 65536.
            if (i > 0) {
                EXPECT_GT(f.sequence, frames.frames[i - 1].sequence);
            }
            EXPECT_FALSE(f.damaged);
            ASSERT_EQ(decode(cam, in_transfer_buffer(cam, f.bytes), picture), 0);
            EXPECT_EQ(read_frame_stamp(picture.data(), cam.width, cam.height, cam.stride), f.sequence);
        }
        close_test_camera(cam);
    }
}

TEST(Setup, CallsWithBadArgumentsFailWithoutHarm) {
    ASSERT_EQ(configure({}), 0);
    uint8_t param[VXC_DETECT_PARAM_BYTES] = {1};
    uint8_t result[VXC_DETECT_RESULT_BYTES] = {};
    EXPECT_NE(VXC_DetectDevice2(param, result), 0) << "detection kind other than 2";
    EXPECT_NE(VXC_DetectDevice2(nullptr, result), 0);
    EXPECT_NE(VXC_OpenDevice2(0, nullptr), 0);
    // The address of a local is a handle that is not null but was never given out by the library,
    // so a null check alone would not refuse it.
    int bogus = 0;
    VXC_HANDLE unknown = &bogus;
    uint32_t w, h;
    EXPECT_NE(VXC_GetResolution(unknown, &w, &h), 0);
    EXPECT_NE(VXC_CloseDevice(unknown), 0);
    EXPECT_NE(VXC_EndXferData(nullptr), 0);

    TestCamera cam;
    ASSERT_TRUE(open_test_camera(cam));
    VXC_HANDLE again = nullptr;
    EXPECT_NE(VXC_OpenDevice2(0, &again), 0) << "already open";
    EXPECT_NE(VXC_GetResolution(cam.handle, nullptr, &h), 0);
    EXPECT_NE(VXC_SetFramerateShutter(cam.handle, 500, 1000), 0);
    EXPECT_NE(VXC_SetFramerateShutter(cam.handle, 1000, 0), 0) << "exposure longer than a frame";
    // A shutter value above the frame rate is accepted, so the two need not be equal.
    EXPECT_EQ(VXC_SetFramerateShutter(cam.handle, 1000, 4000), 0);
    EXPECT_NE(VXC_SetRingBufferCount(cam.handle, 0), 0);
    EXPECT_NE(VXC_BeginXferData(cam.handle, nullptr, nullptr), 0);
    // This start succeeds only if the refused one with a null callback left no transfer running.
    ASSERT_EQ(VXC_BeginXferData(cam.handle, ignore_frame, nullptr), 0);
    EXPECT_NE(VXC_BeginXferData(cam.handle, ignore_frame, nullptr), 0) << "already running";
    EXPECT_NE(VXC_SetRingBufferCount(cam.handle, 64), 0) << "while running";
    // A result of 0 shows that the refused second start and ring change left the first transfer in
    // place to be ended.
    EXPECT_EQ(VXC_EndXferData(cam.handle), 0);
    close_test_camera(cam);
}

}  // namespace
