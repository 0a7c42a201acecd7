// Saving clips of the camera emulator: the AVI read back by a RIFF reader of
// this test and by the frame route's index reader, the MP4's boxes read by
// this test and (on Linux) the MP4 and AVI checked by ffprobe and decoded by
// a strict ffmpeg, frame stamps consecutive in both, a range of the clip, a
// new recording once the copy is done, names that never collide, the
// refusals and failures (too little space, a disk that fills at different
// moments), and the removal of a killed save's temporary files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "app/clip_copy.h"
#include "app/clip_encode.h"
#include "app/clip_pipeline.h"
#include "app/clip_save.h"
#include "app/control_loop.h"
#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/decode.h"
#include "camera/record_store.h"
#include "camera/recording.h"
#include "clips/avi_index.h"
#include "diag/stamped_file.h"
#include "emulator/stamp.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/storage.h"

namespace {

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

uint32_t be32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 | static_cast<uint8_t>(b[at + 1]) << 16 |
           static_cast<uint8_t>(b[at + 2]) << 8 | static_cast<uint8_t>(b[at + 3]);
}

// --- an AVI reader of its own, independent of the program's ---------------

struct RiffFacts {
    bool riff_avi = false;
    uint32_t avih_us_per_frame = 0, avih_frames = 0;
    uint32_t strh_rate = 0, strh_scale = 0;
    std::string strh_handler;
    std::vector<std::string> movi_frames;  // the "00dc" chunks inside "movi"
    size_t idx1_entries = 0;
};

// Walks every chunk and list of the file recursively.
void walk(const std::string& b, size_t from, size_t to, RiffFacts& f, bool in_movi) {
    size_t at = from;
    while (at + 8 <= to) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = le32(b, at + 4);
        if (at + 8 + size > b.size()) return;
        if (id == "LIST" || id == "RIFF") {
            walk(b, at + 12, at + 8 + size, f, b.substr(at + 8, 4) == "movi");
        } else if (id == "avih") {
            f.avih_us_per_frame = le32(b, at + 8);
            f.avih_frames = le32(b, at + 8 + 16);
        } else if (id == "strh" && b.substr(at + 8, 4) == "vids") {
            f.strh_handler = b.substr(at + 12, 4);
            f.strh_scale = le32(b, at + 8 + 20);
            f.strh_rate = le32(b, at + 8 + 24);
        } else if (id == "idx1") {
            f.idx1_entries = size / 16;
        } else if (in_movi && id == "00dc") {
            f.movi_frames.push_back(b.substr(at + 8, size));
        }
        at += 8 + size + (size & 1);
    }
}

RiffFacts read_riff(const std::string& path) {
    const std::string b = file_bytes(path);
    RiffFacts f;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "AVI ") != 0) return f;
    f.riff_avi = true;
    walk(b, 12, std::min<size_t>(b.size(), 8 + le32(b, 4)), f, false);
    return f;
}

// The number of components in a JPEG's frame header (1: grey), 0 for none.
int jpeg_components(const std::string& jpeg) {
    for (size_t at = 2; at + 9 < jpeg.size();) {
        if (static_cast<uint8_t>(jpeg[at]) != 0xFF) return 0;
        const uint8_t marker = static_cast<uint8_t>(jpeg[at + 1]);
        if (marker == 0xC0 || marker == 0xC1) return static_cast<uint8_t>(jpeg[at + 9]);
        at += 2 + (static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]));
    }
    return 0;
}

// The MP4's top-level boxes in file order.
std::vector<std::string> mp4_boxes(const std::string& path) {
    const std::string b = file_bytes(path);
    std::vector<std::string> boxes;
    for (size_t at = 0; at + 8 <= b.size();) {
        uint64_t size = be32(b, at);
        if (size == 1 && at + 16 <= b.size()) size = static_cast<uint64_t>(be32(b, at + 8)) << 32 | be32(b, at + 12);
        boxes.push_back(b.substr(at + 4, 4));
        if (size < 8) break;
        at += size;
    }
    return boxes;
}

// --- ffprobe and ffmpeg (Linux only: the Windows build's test runs under Wine) --

#ifndef _WIN32
// The command's standard output (its errors go there too when asked).
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// "key=value" lines of ffprobe's first video stream.
std::string probe(const std::string& path) {
    return run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
               "stream=codec_name,profile,level,pix_fmt,width,height,r_frame_rate,nb_read_frames "
               "-of default=noprint_wrappers=1 '" + path + "' 2>&1");
}

// Every picture decoded by a strict decoder: what it prints (nothing when all is well).
std::string strict_decode(const std::string& path) {
    return run("ffmpeg -nostdin -v error -xerror -i '" + path + "' -f null - 2>&1");
}

// The stamps of the MP4's pictures, decoded in order.
std::vector<int64_t> mp4_stamps(const std::string& path, int width, int height) {
    const std::string raw = run("ffmpeg -nostdin -v error -i '" + path + "' -f rawvideo -pix_fmt gray - 2>/dev/null");
    std::vector<int64_t> stamps;
    const size_t picture = static_cast<size_t>(width) * height;
    for (size_t at = 0; at + picture <= raw.size(); at += picture) {
        stamps.push_back(read_frame_stamp(reinterpret_cast<const uint8_t*>(raw.data() + at), width, height, width));
    }
    return stamps;
}
#endif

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
        resume_ring(*camera.store);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        start_recording(state, camera, settings);
        while (!recording_due(camera, monotonic_seconds())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        finish_recording(state, clip, camera, settings);
        if (clip.n > 5) return;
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

std::vector<int> times_of(const ClipSource& source) {
    std::vector<int> times;
    for (const ClipSourceFrame& f : source.frames) times.push_back(f.time_ms);
    return times;
}

std::vector<int> times_file(const std::string& path) {
    std::istringstream in(file_bytes(path));
    std::vector<int> times;
    for (int t; in >> t;) times.push_back(t);
    return times;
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
        close_record_window(*camera_.store);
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

    // The frames of [first_ms, last_ms] of a new recording (the clip proper
    // by default); recorded again while a swamped machine left fewer than 6
    // frames (or, in a shorter range, not all of them).
    ClipSource new_source(ClipTimeline& clip, int first_ms = 0, int last_ms = -1) {
        if (last_ms < 0) last_ms = static_cast<int>(last_position_ms(settings_));
        const size_t wanted = std::min(6, last_ms - first_ms + 1);
        ControlState state;
        ClipSource source;
        for (int attempt = 0; attempt < 5 && source.frames.size() < wanted; ++attempt) {
            record(state, clip, camera_, settings_);
            describe_clip_range(camera_, clip, first_ms, last_ms, source);
        }
        return source;
    }

    // The AVI's pictures checked against the frames' times: grey JPEGs whose
    // stamps advance as the times do, and the index the frame route reads.
    void expect_avi(const std::string& path, const std::vector<int>& times, std::vector<int64_t>& stamps) {
        const RiffFacts riff = read_riff(path);
        const size_t n = times.size();
        EXPECT_TRUE(riff.riff_avi);
        ASSERT_EQ(riff.movi_frames.size(), n);
        EXPECT_EQ(riff.idx1_entries, n);
        EXPECT_EQ(riff.avih_frames, n);
        EXPECT_EQ(riff.strh_handler, "MJPG");
        ASSERT_GT(riff.strh_scale, 0u);
        EXPECT_NEAR(double(riff.strh_rate) / riff.strh_scale, 30.0, 1e-6);
        EXPECT_NEAR(riff.avih_us_per_frame, 33333, 1);
        AviIndex index;
        ASSERT_EQ(read_avi_index(path, index), 0);
        ASSERT_EQ(index.frames.size(), n);
        stamps.clear();
        for (size_t i = 0; i < n; ++i) {
            const std::string& jpeg = riff.movi_frames[i];
            std::vector<uint8_t> routed;
            ASSERT_TRUE(read_avi_frame(path, index.frames[i], routed));
            ASSERT_EQ(std::string(routed.begin(), routed.end()), jpeg) << "frame " << i;
            EXPECT_EQ(jpeg_components(jpeg), 1) << "frame " << i << " is not grey";
            const cv::Mat grey = cv::imdecode(std::vector<uint8_t>(jpeg.begin(), jpeg.end()), cv::IMREAD_GRAYSCALE);
            ASSERT_EQ(grey.cols, int(camera_.width));
            stamps.push_back(stamp_of(grey));
            ASSERT_GE(stamps.back(), 0) << "frame " << i;
            EXPECT_EQ(stamps[i] - stamps[0], times[i] - times[0]) << "frame " << i;
            if (i == 0 || i == n - 1) {
                // The burned-in time: bright text in the bottom-left corner,
                // below and apart from the stamp's cells.
                int x0, y0, x1, y1;
                vxcemu::frame_stamp_bounds(grey.cols, grey.rows, &x0, &y0, &x1, &y1);
                const cv::Rect corner(0, grey.rows - 60, 200, 60);
                EXPECT_GT(cv::countNonZero(grey(corner) > 240), 50) << "frame " << i;
                EXPECT_LT(y1, corner.y);
            }
        }
    }

    static Settings settings_;
    static CameraState camera_;
    std::string folder_;
};

Settings ClipSave::settings_;
CameraState ClipSave::camera_;

TEST_F(ClipSave, WritesAviMp4AndTimesThatReadBackFrameByFrame) {
    ClipTimeline clip;
    ClipSource source = new_source(clip);
    const std::vector<int> times = times_of(source);
    const size_t n = times.size();
    ASSERT_GT(n, 5u);  // a busy machine's emulator may deliver few frames
    EXPECT_GE(times.front(), 0);  // no pre-trigger: the request is time 0

    ClipSaver saver;
    ASSERT_EQ(start_clip_save(saver, std::move(source), save_settings()), ClipSaveStart::started);
    // A second request while saving is ignored.
    ClipSource again;
    again.frames.resize(1);
    EXPECT_EQ(start_clip_save(saver, std::move(again), save_settings()), ClipSaveStart::busy);
    // Once the copy is done a new recording may overwrite the record store
    // the saved clip came from, while the save goes on.
    const double give_up = monotonic_seconds() + 300.0;
    while (clip_copy_pending(saver) && monotonic_seconds() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ClipTimeline second;
    new_source(second);
    ASSERT_GT(second.n, 5);
    ASSERT_TRUE(wait_for_save(saver));
    const ClipSaveResult result = last_clip_save(saver);
    ASSERT_EQ(result.outcome, ClipSaveOutcome::saved) << result.reason;
    EXPECT_EQ(result.finished_count, 1u);
    EXPECT_GE(result.threads, 1);

    const std::string avi = folder_ + "/" + result.name;
    const std::string mp4 = folder_ + "/" + clip_mp4_name(result.name);
    EXPECT_EQ(clip_mp4_name("clip_20261221_010203_2.avi"), "clip_20261221_010203_2.mp4");
    ASSERT_TRUE(path_exists(avi));
    ASSERT_TRUE(path_exists(mp4));
    EXPECT_EQ(times_file(folder_ + "/" + clip_times_name(result.name)), times);
    EXPECT_EQ(list_folder(folder_).size(), 3u) << "a temporary file was left";

    std::vector<int64_t> stamps;
    expect_avi(avi, times, stamps);

    // The index before the pictures, so that a phone plays while it loads.
    const std::vector<std::string> boxes = mp4_boxes(mp4);
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "ftyp");
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    EXPECT_TRUE(moov < mdat && mdat != boxes.end());
#ifndef _WIN32
    const ClipVideoShape shape = clip_video_shape(int(camera_.width), int(camera_.height));
    std::ostringstream expected;
    expected << "codec_name=h264\nprofile=Constrained Baseline\nwidth=" << shape.width
             << "\nheight=" << shape.height << "\npix_fmt=yuv420p\nlevel=" << shape.level_idc
             << "\nr_frame_rate=30/1\nnb_read_frames=" << n << "\n";
    EXPECT_EQ(probe(mp4), expected.str());
    EXPECT_EQ(strict_decode(mp4), "");
    EXPECT_EQ(strict_decode(avi), "");
    // The same pictures in the same order.
    EXPECT_EQ(mp4_stamps(mp4, shape.width, shape.height), stamps);
#endif
}

TEST_F(ClipSave, ARangeSavesItsFramesOnly) {
    ClipTimeline clip;
    const int in = 60, out = 159;
    ClipSource source = new_source(clip, in, out);
    const std::vector<int> times = times_of(source);
    ASSERT_GT(times.size(), 5u);
    EXPECT_GE(times.front(), in);
    EXPECT_LE(times.back(), out);
    // Every frame of the clip in the range: all of them unless the machine dropped some.
    size_t in_range = 0;
    for (const int64_t t : clip.frames.times_ms) in_range += t >= in && t <= out;
    EXPECT_EQ(times.size(), in_range);
    const bool whole = times.front() == in && times.back() == out && times.size() == size_t(out - in + 1);

    // The stamp of the frame at the range's start, as playback shows it.
    DecodeBuffers buffers;
    init_decode_buffers(buffers, camera_);
    const auto first = std::lower_bound(clip.frames.times_ms.begin(), clip.frames.times_ms.end(), in);
    decode_clip_frame(camera_, buffers, clip.frames.frozen,
                      uint64_t(first - clip.frames.times_ms.begin()), settings_.gain);
    const int64_t first_stamp = stamp_of(buffers.processed_picture);

    ClipSaver saver;
    ASSERT_EQ(start_clip_save(saver, std::move(source), save_settings()), ClipSaveStart::started);
    ASSERT_TRUE(wait_for_save(saver));
    const ClipSaveResult result = last_clip_save(saver);
    ASSERT_EQ(result.outcome, ClipSaveOutcome::saved) << result.reason;
    std::vector<int64_t> stamps;
    expect_avi(folder_ + "/" + result.name, times, stamps);
    ASSERT_FALSE(stamps.empty());
    EXPECT_EQ(stamps.front(), first_stamp);
    if (whole) {
        EXPECT_EQ(stamps.size(), size_t(out - in + 1));
        EXPECT_EQ(stamps.back() - stamps.front(), out - in);
    }
    EXPECT_EQ(times_file(folder_ + "/" + clip_times_name(result.name)), times);
}

TEST_F(ClipSave, AClipCopiedBeforeTheRingRanAgainIsSavedFromItsCopy) {
    // An automatic clip that waits for the saver: copied at once, saved later.
    ClipTimeline clip;
    const ClipSource source = new_source(clip, 0, 49);
    const std::vector<int> times = times_of(source);
    ASSERT_GT(times.size(), 5u);
    ClipCopy copy;
    ASSERT_TRUE(copy_clip(source, copy, std::atomic<bool>{false}));
    ClipTimeline later;
    new_source(later);  // the ring ran again and holds another clip now
    ClipSaver saver;
    ASSERT_EQ(start_clip_save(saver, std::move(copy), save_settings()), ClipSaveStart::started);
    EXPECT_FALSE(clip_copy_pending(saver));  // nothing left to copy from the ring
    ASSERT_TRUE(wait_for_save(saver));
    const ClipSaveResult result = last_clip_save(saver);
    ASSERT_EQ(result.outcome, ClipSaveOutcome::saved) << result.reason;
    std::vector<int64_t> stamps;
    expect_avi(folder_ + "/" + result.name, times, stamps);
}

// The name stamp `seconds` after the one given ("YYYYMMDD_HHMMSS", local).
std::string stamp_after(const std::string& stamp, int seconds) {
    std::tm t{};
    std::sscanf(stamp.c_str(), "%4d%2d%2d_%2d%2d%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                &t.tm_sec);
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_sec += seconds;
    t.tm_isdst = -1;
    std::mktime(&t);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &t);
    return text;
}

TEST_F(ClipSave, TwoSavesInOneSecondGetTwoNames) {
    // Whatever the machine's pace, each save meets a second that holds a
    // clip already: the names of the coming minutes are taken by files that
    // no save may touch.
    const std::string now = file_time_stamp();
    std::vector<std::string> planted;
    for (int s = 0; s < 300; ++s) {
        const std::string stem = folder_ + "/clip_" + stamp_after(now, s);
        for (const char* extension : {".avi", ".mp4", ".times"}) {
            std::ofstream(stem + extension, std::ios::binary) << "planted";
            planted.push_back(stem + extension);
        }
    }
    ClipTimeline clip;
    ClipSource source = new_source(clip, 0, 4);
    ClipSaver saver;
    std::vector<ClipSaveResult> saves;
    std::vector<std::string> first_files;
    for (int i = 0; i < 2; ++i) {
        ClipSource copy = source;
        ASSERT_EQ(start_clip_save(saver, std::move(copy), save_settings()), ClipSaveStart::started);
        ASSERT_TRUE(wait_for_save(saver));
        saves.push_back(last_clip_save(saver));
        ASSERT_EQ(saves.back().outcome, ClipSaveOutcome::saved);
        if (i == 0) {
            first_files = {file_bytes(folder_ + "/" + saves[0].name),
                           file_bytes(folder_ + "/" + clip_mp4_name(saves[0].name))};
        }
    }
    const ClipSaveResult& first = saves[0];
    const ClipSaveResult& second = saves[1];
    ASSERT_NE(first.name, second.name);
    // Each carries a counter after its second's stamp: _2, or _3 for the
    // second save in the first one's second.
    for (const ClipSaveResult& save : saves) EXPECT_EQ(save.name[20], '_') << save.name;
    if (first.name.substr(0, 20) == second.name.substr(0, 20)) {
        EXPECT_EQ(second.name.substr(20), "_3.avi");
    }
    EXPECT_EQ(file_bytes(folder_ + "/" + first.name), first_files[0]) << "overwritten";
    EXPECT_EQ(file_bytes(folder_ + "/" + clip_mp4_name(first.name)), first_files[1]) << "overwritten";
    EXPECT_TRUE(path_exists(folder_ + "/" + clip_mp4_name(second.name)));
    EXPECT_TRUE(path_exists(folder_ + "/" + clip_times_name(second.name)));
    for (const std::string& path : planted) EXPECT_EQ(file_bytes(path), "planted") << path;
}

TEST_F(ClipSave, RefusalsEndTheRequestAndWriteNothing) {
    ClipSaver saver;
    ClipTimeline clip;
    // More than any disk holds: the reserve alone is refused.
    EXPECT_EQ(start_clip_save(saver, new_source(clip, 0, 4), save_settings(INT64_MAX / 4)),
              ClipSaveStart::refused);
    EXPECT_FALSE(saver.busy.load());
    ClipSaveResult result = last_clip_save(saver);
    EXPECT_EQ(result.outcome, ClipSaveOutcome::refused);
    EXPECT_EQ(result.reason, "disk full");
    EXPECT_EQ(result.finished_count, 1u);
    ClipSource empty;
    EXPECT_EQ(start_clip_save(saver, std::move(empty), save_settings()), ClipSaveStart::refused);
    result = last_clip_save(saver);
    EXPECT_EQ(result.outcome, ClipSaveOutcome::refused);
    EXPECT_EQ(result.reason, "no frames");
    EXPECT_EQ(result.finished_count, 2u);
    EXPECT_TRUE(list_folder(folder_).empty());
}

TEST_F(ClipSave, ADiskThatFillsLeavesNoFileAndTheNextSaveWorks) {
#ifdef _WIN32
    GTEST_SKIP() << "no small file system to mount here";
#else
    ClipTimeline clip;
    const ClipSource source = new_source(clip, 0, 99);
    ClipSaver saver;
    // The sizes of this clip's files, saved where there is room.
    ClipSource copy = source;
    ASSERT_EQ(start_clip_save(saver, std::move(copy), save_settings()), ClipSaveStart::started);
    ASSERT_TRUE(wait_for_save(saver));
    const ClipSaveResult sized = last_clip_save(saver);
    ASSERT_EQ(sized.outcome, ClipSaveOutcome::saved);
    const auto pages = [&](const std::string& name) {
        return (std::filesystem::file_size(folder_ + "/" + name) + 4095) / 4096;
    };
    const uint64_t avi = pages(sized.name), mp4 = pages(clip_mp4_name(sized.name)),
                   times = pages(clip_times_name(sized.name));

    struct Case {
        const char* what;
        uint64_t pages;
        const char* reason;  // in the failure's reason, or "" for any
    };
    const Case cases[] = {
        {"full from the start", 4, ""},
        {"full while the pictures are written", times + avi / 2, ""},
        {"full when the MP4's index is written", times + avi + mp4 - 1, "MP4"},
    };
    const std::string small = folder_ + "/small";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(create_directory(small));
        const std::string mount =
            "mount -t tmpfs -o size=" + std::to_string(c.pages * 4096) + " tmpfs " + small + " 2>/dev/null";
        if (std::system(mount.c_str()) != 0) {
            remove_folder(small);
            GTEST_SKIP() << "cannot mount a small tmpfs here";
        }
        ClipSaveSettings full = save_settings(-(int64_t(1) << 40));  // passes the space check on purpose
        full.folder = small;
        copy = source;
        ASSERT_EQ(start_clip_save(saver, std::move(copy), full), ClipSaveStart::started);
        ASSERT_TRUE(wait_for_save(saver));
        const ClipSaveResult failed = last_clip_save(saver);
        EXPECT_EQ(failed.outcome, ClipSaveOutcome::failed);
        EXPECT_NE(failed.reason.find(c.reason), std::string::npos) << failed.reason;
        EXPECT_TRUE(list_folder(small).empty()) << "something was left in the full folder";
        ASSERT_EQ(std::system(("umount " + small).c_str()), 0);
        remove_folder(small);
    }

    // A folder that does not exist cannot be written either.
    ClipSaveSettings missing = save_settings(-(int64_t(1) << 40));
    missing.folder = folder_ + "/missing";
    copy = source;
    ASSERT_EQ(start_clip_save(saver, std::move(copy), missing), ClipSaveStart::started);
    ASSERT_TRUE(wait_for_save(saver));
    EXPECT_EQ(last_clip_save(saver).outcome, ClipSaveOutcome::failed);

    // The saver goes on.
    copy = source;
    ASSERT_EQ(start_clip_save(saver, std::move(copy), save_settings()), ClipSaveStart::started);
    ASSERT_TRUE(wait_for_save(saver));
    EXPECT_EQ(last_clip_save(saver).outcome, ClipSaveOutcome::saved);
#endif
}

TEST(ClipSaveLeftovers, OnlyTheSaversTemporaryFilesGo) {
    const std::string folder = temp_folder();
    ASSERT_FALSE(folder.empty());
    const std::vector<std::string> leftovers = {"clip_20261221_010203.tmp.avi", "clip_20261221_010203.tmp.mp4",
                                                "clip_20261221_010203_2.times.tmp"};
    const std::vector<std::string> kept = {"clip_20261221_010203.avi", "clip_20261221_010203.mp4",
                                           "clip_20261221_010203.times", "shot_20261221_010203.png",
                                           "other.tmp.avi", "20261221_010203.log"};
    for (const auto* names : {&leftovers, &kept}) {
        for (const std::string& name : *names) std::ofstream(folder + "/" + name) << "x";
    }
    remove_clip_save_leftovers(folder);
    std::vector<std::string> left = list_folder(folder);
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    remove_folder(folder);
}

TEST(ClipCopyPending, LiveAndWhatFollowsWaitForTheCopy) {
    ClipSaver saver;
    const std::vector<std::string> tokens = {"s2", "live", "rec", "toggle"};
    std::vector<std::string> pending = tokens, held;
    EXPECT_FALSE(hold_back_live(saver, pending, 1, held));  // no copy running
    EXPECT_EQ(pending, tokens);
    saver.copying.store(true);
    EXPECT_FALSE(hold_back_live(saver, pending, 0, held));  // not "live"
    EXPECT_FALSE(hold_back_live(saver, pending, 4, held));  // past the end
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(hold_back_live(saver, pending, 1, held));
    EXPECT_EQ(pending, std::vector<std::string>({"s2"}));
    EXPECT_EQ(held, std::vector<std::string>({"live", "rec", "toggle"}));
    saver.copying.store(false);
}

TEST(ClipTimeText, SignedButZeroAtTheMark) {
    EXPECT_EQ(clip_time_text(12), "+12 ms");
    EXPECT_EQ(clip_time_text(-200), "-200 ms");
    EXPECT_EQ(clip_time_text(0), "0 ms");
}

TEST(ClipVideoShape, EvenSidesAndALevelEveryPhoneDecodes) {
    struct Case {
        int width, height;
        int out_width, out_height, level;
    };
    const Case cases[] = {
        {800, 600, 800, 600, 31},    {801, 599, 802, 600, 31}, {16, 16, 16, 16, 10},
        {1280, 1024, 1280, 1024, 32}, {1920, 1080, 1920, 1080, 40},
    };
    for (const Case& c : cases) {
        const ClipVideoShape s = clip_video_shape(c.width, c.height);
        EXPECT_EQ(s.width, c.out_width) << c.width << "x" << c.height;
        EXPECT_EQ(s.height, c.out_height) << c.width << "x" << c.height;
        EXPECT_EQ(s.level_idc, c.level) << c.width << "x" << c.height;
    }
    // Larger than level 4.0 holds: scaled down, the same shape, still even.
    for (const auto& size : {std::pair<int, int>{4000, 3000}, {65535, 16}, {16, 65535}}) {
        const ClipVideoShape s = clip_video_shape(size.first, size.second);
        EXPECT_EQ(s.level_idc, 40) << size.first << "x" << size.second;
        EXPECT_EQ(s.width % 2 + s.height % 2, 0);
        EXPECT_LE((s.width + 15) / 16 * ((s.height + 15) / 16), 8192);
        EXPECT_LE(s.width, 4096);
        EXPECT_LE(s.height, 4096);
    }
}

}  // namespace
