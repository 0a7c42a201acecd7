// Saving clips of the camera emulator: the file read back by OpenCV and by a
// RIFF reader of this test, frame stamps consecutive from the clip's time 0,
// a new recording during a save, names that never collide, and the refusals
// and failures (too little space, a full disk).
#include <gtest/gtest.h>


#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "app/clip_copy.h"
#include "app/clip_save.h"
#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/frame_intake.h"
#include "camera/decode.h"
#include "camera/recording.h"
#include "emulator/stamp.h"
#include "platform/clock.h"
#include "platform/storage.h"

namespace {

// --- an AVI reader of its own, independent of the program's ---------------

uint32_t u32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

struct RiffFacts {
    bool riff_avi = false;
    uint32_t avih_us_per_frame = 0, avih_frames = 0;
    uint32_t strh_rate = 0, strh_scale = 0;
    std::string strh_handler;
    size_t movi_frames = 0;  // "00dc" chunks inside "movi"
    size_t movi_jpegs = 0;   // of those, beginning with a JPEG start marker
    size_t idx1_entries = 0;
};

// Walks every chunk and list of the file recursively.
void walk(const std::string& b, size_t from, size_t to, RiffFacts& f, bool in_movi) {
    size_t at = from;
    while (at + 8 <= to) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = u32(b, at + 4);
        if (at + 8 + size > b.size()) return;
        if (id == "LIST" || id == "RIFF") {
            const std::string type = b.substr(at + 8, 4);
            walk(b, at + 12, at + 8 + size, f, type == "movi");
        } else if (id == "avih") {
            f.avih_us_per_frame = u32(b, at + 8);
            f.avih_frames = u32(b, at + 8 + 16);
        } else if (id == "strh" && b.substr(at + 8, 4) == "vids") {
            f.strh_handler = b.substr(at + 12, 4);
            f.strh_scale = u32(b, at + 8 + 20);
            f.strh_rate = u32(b, at + 8 + 24);
        } else if (id == "idx1") {
            f.idx1_entries = size / 16;
        } else if (in_movi && id == "00dc") {
            f.movi_frames += 1;
            if (size >= 2 && static_cast<uint8_t>(b[at + 8]) == 0xFF &&
                static_cast<uint8_t>(b[at + 9]) == 0xD8)
                f.movi_jpegs += 1;
        }
        at += 8 + size + (size & 1);
    }
}

RiffFacts read_riff(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RiffFacts f;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "AVI ") != 0) return f;
    f.riff_avi = true;
    walk(b, 12, std::min<size_t>(b.size(), 8 + u32(b, 4)), f, false);
    return f;
}

// --- the emulator's camera and clip ----------------------------------------

std::string temp_folder() {
    namespace fs = std::filesystem;
    std::error_code error;
    for (int i = 0; i < 1000; ++i) {
        const fs::path dir = fs::temp_directory_path() /
                             ("slateview-save-" + std::to_string(monotonic_seconds()) + "-" + std::to_string(i));
        if (fs::create_directory(dir, error)) return dir.string();
    }
    return "";
}

bool create_directory_for_test(const std::string& path) {
    std::error_code error;
    return std::filesystem::create_directory(path, error);
}

void remove_folder(const std::string& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

// Records one clip the way the control loop does: back to live (the ring
// runs again and fills its lead-in), the recording, its end when due.
// A swamped machine's emulator may drop nearly every frame of a window; the
// recording is then tried again a few times.
void record(ControlState& state, ClipTimeline& clip, CameraState& camera, const Settings& settings) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        resume_ring(camera);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        start_recording(state, camera, settings);
        while (!recording_due(camera, monotonic_seconds())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        finish_recording(state, clip, camera, settings);
        ClipCopy proper;
        copy_clip(camera, clip, proper);
        if (proper.frames.size() > 5) return;
    }
}

bool wait_for_save(ClipSaver& saver) {
    const double give_up = monotonic_seconds() + 300.0;
    while (saver.busy.load() && monotonic_seconds() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !saver.busy.load();
}

int64_t stamp_of(const cv::Mat& grey) {
    return read_frame_stamp(grey.data, grey.cols, grey.rows, static_cast<int>(grey.step));
}

class ClipSave : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        settings_.record_seconds = 0.3;
        CameraSettings camera_settings;
        camera_settings.record_seconds = settings_.record_seconds;
        start_camera(camera_, camera_settings);
    }
    static void TearDownTestSuite() {
        close_record_window(camera_);
        stop_camera(camera_);
    }
    void SetUp() override {
        ASSERT_TRUE(camera_.ok);
        folder_ = temp_folder();
        ASSERT_FALSE(folder_.empty());
        // Live pictures come a moment after the transfer starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    void TearDown() override { remove_folder(folder_); }

    ClipSaveSettings save_settings(int64_t reserve = 0) const {
        ClipSaveSettings s;
        s.folder = folder_;
        s.reserve_bytes = reserve;
        return s;
    }

    static Settings settings_;
    static CameraState camera_;
    std::string folder_;
};

Settings ClipSave::settings_;
CameraState ClipSave::camera_;

TEST_F(ClipSave, ReadsBackFramesInOrderWhileANewRecordingRuns) {
    ControlState state;
    ClipTimeline clip;
    record(state, clip, camera_, settings_);
    ClipCopy copy;
    copy_clip(camera_, clip, copy);
    const size_t n = copy.frames.size();
    ASSERT_GT(n, 5u);  // a busy machine's emulator may deliver few frames
    std::vector<int> times;
    for (const ClipCopyFrame& f : copy.frames) times.push_back(f.time_ms);
    EXPECT_GE(times.front(), 0);  // no pre-trigger: the request is time 0

    ClipSaver saver;
    ASSERT_EQ(start_clip_save(saver, std::move(copy), save_settings()), ClipSaveStart::started);
    // A second request while saving is ignored; a new recording starts at once
    // and overwrites the record store the saved clip came from.
    ClipCopy again;
    again.frames.resize(1);
    EXPECT_EQ(start_clip_save(saver, std::move(again), save_settings()), ClipSaveStart::busy);
    ClipTimeline second;
    record(state, second, camera_, settings_);
    ASSERT_GT(second.frames.count, 5u);
    ASSERT_TRUE(wait_for_save(saver));
    const ClipSaveResult result = last_clip_save(saver);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.finished_count, 1u);

    // The new clip is whole: its playback stamps follow its own times.
    DecodeBuffers buffers;
    init_decode_buffers(buffers, camera_);
    decode_record_slot(camera_, buffers, clip_slot(camera_, second.frames, 0), settings_.gain);
    const int64_t second_first = stamp_of(buffers.processed_picture);
    decode_record_slot(camera_, buffers, clip_slot(camera_, second.frames, second.frames.count - 1),
                       settings_.gain);
    EXPECT_EQ(stamp_of(buffers.processed_picture) - second_first,
              second.frames.times_ms.back() - second.frames.times_ms.front());

    const std::string path = folder_ + "/" + result.name;
    ASSERT_TRUE(path_exists(path));
    for (const std::string& name : list_folder(folder_)) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }

    const RiffFacts riff = read_riff(path);
    EXPECT_TRUE(riff.riff_avi);
    EXPECT_EQ(riff.movi_frames, n);
    EXPECT_EQ(riff.movi_jpegs, n);
    EXPECT_EQ(riff.idx1_entries, n);
    EXPECT_EQ(riff.avih_frames, n);
    EXPECT_EQ(riff.strh_handler, "MJPG");
    ASSERT_GT(riff.strh_scale, 0u);
    EXPECT_NEAR(double(riff.strh_rate) / riff.strh_scale, 30.0, 1e-6);
    EXPECT_NEAR(riff.avih_us_per_frame, 33333, 1);

    cv::VideoCapture reader(path, cv::CAP_OPENCV_MJPEG);
    ASSERT_TRUE(reader.isOpened());
    EXPECT_EQ(reader.get(cv::CAP_PROP_FRAME_COUNT), double(n));
    EXPECT_NEAR(reader.get(cv::CAP_PROP_FPS), 30.0, 1e-6);
    cv::Mat frame, grey;
    int64_t origin = -1;
    int stamp_x0, stamp_y0, stamp_x1, stamp_y1;
    vxcemu::frame_stamp_bounds(int(camera_.width), int(camera_.height), &stamp_x0, &stamp_y0, &stamp_x1,
                       &stamp_y1);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(reader.read(frame)) << "frame " << i;
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        const int64_t stamp = stamp_of(grey);
        ASSERT_GE(stamp, 0) << "frame " << i;
        if (i == 0) origin = stamp;
        // Frame by frame from time 0: each stamp is its time after the first.
        EXPECT_EQ(stamp - origin, times[i] - times[0]) << "frame " << i;
        if (i == 0 || i == n - 1) {
            // The burned-in time: bright text in the bottom-left corner, below
            // and apart from the stamp's cells.
            const cv::Rect corner(0, grey.rows - 60, 200, 60);
            EXPECT_GT(cv::countNonZero(grey(corner) > 240), 50) << "frame " << i;
            EXPECT_LT(stamp_y1, corner.y);
        }
    }
    EXPECT_FALSE(reader.read(frame));
    EXPECT_EQ(clip_time_text(12), "+12 ms");
    EXPECT_EQ(clip_time_text(0), "+0 ms");
}

// A short copy of the current clip, quick to save.
ClipCopy short_copy(CameraState& camera, const Settings& settings, size_t frames) {
    ControlState state;
    ClipTimeline clip;
    record(state, clip, camera, settings);
    ClipCopy copy;
    copy_clip(camera, clip, copy);
    if (copy.frames.size() > frames) copy.frames.resize(frames);
    return copy;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(ClipSave, TwoSavesInOneSecondGetTwoNames) {
    const ClipCopy copy = short_copy(camera_, settings_, 5);
    ClipSaver saver;
    // Until two saves fall into the same second (almost always the first try).
    for (int attempt = 0; attempt < 5; ++attempt) {
        ClipCopy a = copy, b = copy;
        ASSERT_EQ(start_clip_save(saver, std::move(a), save_settings()), ClipSaveStart::started);
        ASSERT_TRUE(wait_for_save(saver));
        const ClipSaveResult first = last_clip_save(saver);
        ASSERT_TRUE(first.ok);
        const std::string first_bytes = file_bytes(folder_ + "/" + first.name);
        ASSERT_EQ(start_clip_save(saver, std::move(b), save_settings()), ClipSaveStart::started);
        ASSERT_TRUE(wait_for_save(saver));
        const ClipSaveResult second = last_clip_save(saver);
        ASSERT_TRUE(second.ok);
        ASSERT_NE(first.name, second.name);
        EXPECT_EQ(file_bytes(folder_ + "/" + first.name), first_bytes) << "overwritten";
        if (first.name.substr(0, 20) == second.name.substr(0, 20)) {
            // The same second: the later one carries a counter.
            EXPECT_EQ(second.name[20], '_') << second.name;
            return;
        }
    }
    FAIL() << "no two saves fell into one second";
}

TEST_F(ClipSave, TooLittleSpaceIsRefusedAndNothingIsWritten) {
    ClipSaver saver;
    ClipCopy copy = short_copy(camera_, settings_, 5);
    // More than any disk holds: the reserve alone is refused.
    EXPECT_EQ(start_clip_save(saver, std::move(copy), save_settings(INT64_MAX / 4)),
              ClipSaveStart::refused);
    EXPECT_FALSE(saver.busy.load());
    EXPECT_TRUE(list_folder(folder_).empty());
    ClipCopy empty;
    EXPECT_EQ(start_clip_save(saver, std::move(empty), save_settings()), ClipSaveStart::refused);
}

TEST_F(ClipSave, FullDiskLeavesNoFileAndTheNextSaveWorks) {
    const std::string small = folder_ + "/small";
    ASSERT_TRUE(create_directory_for_test(small));
#ifdef _WIN32
    GTEST_SKIP() << "no small file system to mount here";
#endif
    const std::string mount = "mount -t tmpfs -o size=16k tmpfs " + small + " 2>/dev/null";
    if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "cannot mount a small tmpfs here";
    ClipSaver saver;
    ClipSaveSettings full = save_settings(-1073741824);  // passes the space check on purpose
    full.folder = small;
    ASSERT_EQ(start_clip_save(saver, short_copy(camera_, settings_, 5), full), ClipSaveStart::started);
    ASSERT_TRUE(wait_for_save(saver));
    const ClipSaveResult failed = last_clip_save(saver);
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(list_folder(small).empty()) << "something was left in the full folder";
    std::system(("umount " + small).c_str());

    // A folder that does not exist cannot be written either.
    ClipSaveSettings missing = save_settings(-1073741824);
    missing.folder = folder_ + "/missing";
    ASSERT_EQ(start_clip_save(saver, short_copy(camera_, settings_, 5), missing),
              ClipSaveStart::started);
    ASSERT_TRUE(wait_for_save(saver));
    EXPECT_FALSE(last_clip_save(saver).ok);

    // The saver goes on.
    ASSERT_EQ(start_clip_save(saver, short_copy(camera_, settings_, 5), save_settings()),
              ClipSaveStart::started);
    ASSERT_TRUE(wait_for_save(saver));
    EXPECT_TRUE(last_clip_save(saver).ok);
    EXPECT_EQ(last_clip_save(saver).finished_count, 3u);
}

}  // namespace
