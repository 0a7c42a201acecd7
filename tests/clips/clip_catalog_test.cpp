// The clip catalog: the folder is listed again only when it changed, a
// clip's files are read again only when they changed (a damaged clip once),
// and a reading too fresh to rule out a change in the file system clock's
// last tick is taken again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/videoio.hpp>

#include "clips/clip_catalog.h"

namespace {

namespace fs = std::filesystem;

bool wait_for(const std::function<bool()>& ready) {
    for (int i = 0; i < 2000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ready();
}

void write_clip(const fs::path& path, int frames) {
    cv::VideoWriter writer(path.string(), cv::CAP_OPENCV_MJPEG,
                           cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0, cv::Size(32, 24), true);
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < frames; ++i) writer.write(cv::Mat(24, 32, CV_8UC3, cv::Scalar::all(30 * i)));
}

class ClipCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::temp_directory_path() / (std::string("slateview-catalog-") + info->name() + "-" +
                                               std::to_string(std::random_device()()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    // What the test writes counts as settled at once (the tests' files are
    // all new, and the clock of Windows' file times may lag behind).
    void settle_at_once() { catalog_.settle_ns = -60000000000LL; }

    std::string folder() const { return folder_.string(); }
    fs::path file(const std::string& name) const { return folder_ / name; }

    fs::path folder_;
    ClipCatalog catalog_;
};

TEST_F(ClipCatalogTest, ReadsOnlyWhatChanged) {
    write_clip(file("clip_20260102_030405.avi"), 4);
    std::ofstream(file("clip_20260102_030405.times")) << "-2\n-1\n0\n1\n";
    std::ofstream(file("clip_20260102_030406.avi")) << "damaged";
    settle_at_once();

    ASSERT_EQ(current_clips(catalog_, folder())->clips.size(), 2u);
    EXPECT_EQ(catalog_.folder_readings.load(), 1u);
    EXPECT_EQ(catalog_.clip_readings.load(), 2u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(current_clips(catalog_, folder())->clips.size(), 2u);
        const auto clip = find_clip(catalog_, folder(), "clip_20260102_030405");
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->index.frames.size(), 4u);
        EXPECT_EQ(clip->mark_frame, 3u);
        EXPECT_EQ(clip->length_ms, 4);
        EXPECT_FALSE(find_clip(catalog_, folder(), "clip_20260102_030406"));
        EXPECT_FALSE(find_clip(catalog_, folder(), "clip_20991231_235959"));
    }
    EXPECT_EQ(catalog_.folder_readings.load(), 1u);
    EXPECT_EQ(catalog_.clip_readings.load(), 2u);

    // The damaged file written again in place: the folder stays as it was,
    // the file does not, and a request for it finds it whole.
    write_clip(file("clip_20260102_030406.avi"), 3);
    const auto mended = find_clip(catalog_, folder(), "clip_20260102_030406");
    ASSERT_TRUE(mended);
    EXPECT_EQ(mended->index.frames.size(), 3u);
    EXPECT_EQ(mended->mark_frame, 1u);  // no times file: frame k at k - 1 ms
    EXPECT_EQ(catalog_.clip_readings.load(), 3u);
    EXPECT_TRUE(current_clips(catalog_, folder())->clips.front()->readable);
}

TEST_F(ClipCatalogTest, FollowsTheFolder) {
    write_clip(file("clip_20260102_030405.avi"), 2);
    settle_at_once();
    ASSERT_EQ(current_clips(catalog_, folder())->clips.size(), 1u);

    // A new clip and its MP4: listed newest first, the old one not read again.
    write_clip(file("clip_20260102_030405_2.avi"), 2);
    std::ofstream(file("clip_20260102_030405_2.mp4")) << "mp4";
    auto listing = current_clips(catalog_, folder());
    ASSERT_EQ(listing->clips.size(), 2u);
    EXPECT_EQ(listing->clips[0]->stem, "clip_20260102_030405_2");
    EXPECT_TRUE(listing->clips[0]->mp4.exists);
    EXPECT_FALSE(listing->clips[1]->mp4.exists);
    EXPECT_EQ(catalog_.clip_readings.load(), 2u);

    fs::remove(file("clip_20260102_030405.avi"));
    listing = current_clips(catalog_, folder());
    ASSERT_EQ(listing->clips.size(), 1u);
    EXPECT_EQ(listing->clips[0]->stem, "clip_20260102_030405_2");
    EXPECT_FALSE(find_clip(catalog_, folder(), "clip_20260102_030405"));
}

// Files that changed a moment ago may change again within the same tick of
// the file system's clock, leaving the folder's stamp as it is: the folder
// is read again on the next request, without reading the clip again, and a
// clip that came in meanwhile is seen.
TEST_F(ClipCatalogTest, FreshReadingIsTakenAgain) {
    catalog_.settle_ns = 3600000000000LL;  // an hour: fresh however slow the machine
    write_clip(file("clip_20260102_030405.avi"), 2);
    ASSERT_EQ(current_clips(catalog_, folder())->clips.size(), 1u);
    EXPECT_FALSE(current_clips(catalog_, folder())->settled);
    EXPECT_EQ(catalog_.folder_readings.load(), 2u);
    EXPECT_EQ(catalog_.clip_readings.load(), 1u);

    write_clip(file("clip_20260102_030406.avi"), 2);
    EXPECT_EQ(current_clips(catalog_, folder())->clips.size(), 2u);
    EXPECT_EQ(catalog_.clip_readings.load(), 2u);
}

// Workers asking while clips come and go: each answer is a whole listing
// (run under the sanitizers, a torn one would show).
TEST_F(ClipCatalogTest, ManyWorkersWhileTheFolderChanges) {
    write_clip(file("clip_20260102_030405.avi"), 3);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            while (!done.load()) {
                const auto listing = current_clips(catalog_, folder());
                for (const auto& clip : listing->clips) {
                    if (clip->readable && clip->index.frames.size() != 3) bad.fetch_add(1);
                }
                const auto clip = find_clip(catalog_, folder(), "clip_20260102_030405");
                if (!clip || clip->index.frames.size() != 3) bad.fetch_add(1);
            }
        });
    }
    for (int i = 1; i <= 20; ++i) {
        const std::string name = "clip_20260102_030406_" + std::to_string(i + 1) + ".avi";
        write_clip(file("part.avi"), 3);  // not a clip's name: never listed
        fs::rename(file("part.avi"), file(name));
    }
    EXPECT_TRUE(wait_for([&] { return current_clips(catalog_, folder())->clips.size() == 21; }));
    done.store(true);
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(ClipCatalogTest, NoFolderNoClips) {
    EXPECT_TRUE(current_clips(catalog_, "")->clips.empty());
    EXPECT_TRUE(current_clips(catalog_, (folder_ / "missing").string())->clips.empty());
    EXPECT_FALSE(find_clip(catalog_, "", "clip_20260102_030405"));
}

}  // namespace
