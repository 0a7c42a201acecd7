// The clip routes as one table over a real socket: the list, a download, byte
// ranges, frames out of the file's index, and path tricks that must all end
// in 404 without anything outside the clips folder being read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "platform/storage.h"
#include "web/avi_index.h"
#include "web/clip_routes.h"
#include "web/server.h"
#include "web_test_support.h"

namespace {

const char clip[] = "clip_20260102_030405";
const char secret[] = "SECRET-OUTSIDE-THE-CLIPS-FOLDER";

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Five 64 x 48 frames of growing brightness.
void write_clip(const std::string& path) {
    cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           30.0, cv::Size(64, 48), true);
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < 5; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(40 * i + 20)));
}

struct Answer {
    std::string status_line, head, body;
};

Answer split(const std::string& reply) {
    Answer a;
    const size_t end = reply.find("\r\n\r\n");
    a.head = reply.substr(0, end);
    a.status_line = reply.substr(0, reply.find("\r\n"));
    if (end != std::string::npos) a.body = reply.substr(end + 4);
    return a;
}

class ClipRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        namespace fs = std::filesystem;
        const fs::path root = fs::temp_directory_path() /
                              ("slateview-clips-" + std::to_string(free_port()));
        fs::remove_all(root);
        fs::create_directories(root / "logs");
        root_ = root.string();
        folder_ = (root / "logs").string();
        write_file(root_ + "/secret.txt", secret);
        write_file(root_ + "/" + clip + ".avi", secret);  // same name, one folder up
        write_clip(folder_ + "/" + clip + ".avi");
        write_clip(folder_ + "/clip_20260102_030405_2.avi");
        write_file(folder_ + "/clip_20250101_000000.avi", "not an avi");  // unreadable: not listed
        write_file(folder_ + "/other.avi", file_bytes(folder_ + "/" + clip + ".avi"));
        write_file(folder_ + "/clip_20260102_030405.times", "-3\n-2\n-1\n0\n1\n");
        server_ = &lasting_server();
        server_->clips_folder = folder_;
        port_ = start_on_free_port(*server_, lasting_hub());
    }
    static void TearDownTestSuite() {
        stop_web_server(*server_);
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }

    static Answer get(const std::string& target, const std::string& headers = "") {
        return split(exchange(port_, {"GET " + target + " HTTP/1.1\r\n" + headers + "\r\n"}));
    }

    static std::string root_, folder_;
    static WebServer* server_;
    static int32_t port_;
};

std::string ClipRoutes::root_, ClipRoutes::folder_;
WebServer* ClipRoutes::server_ = nullptr;
int32_t ClipRoutes::port_ = -1;

TEST_F(ClipRoutes, AnswerTable) {
    ASSERT_GT(port_, 0);
    const std::string avi = file_bytes(folder_ + "/" + clip + ".avi");
    AviIndex index;
    ASSERT_EQ(read_avi_index(folder_ + "/" + clip + ".avi", index), 0);
    ASSERT_EQ(index.frames.size(), 5u);
    const std::string frame3 = avi.substr(index.frames[2].offset, index.frames[2].size);
    const std::string size = std::to_string(avi.size());
    const std::string c = std::string("/clips/") + clip;

    struct Case {
        std::string target, headers, status, body;  // body empty: not compared
        std::string head_has;
    };
    const std::vector<Case> cases = {
        {"/clips", "", "200 OK",
         R"([{"name":"clip_20260102_030405_2.avi","frames":5,"bytes":)" + size +
             R"(},{"name":"clip_20260102_030405.avi","frames":5,"bytes":)" + size + "}]",
         "application/json"},
        {"/clips?x=1", "", "200 OK", "", "application/json"},
        {c + ".avi", "", "200 OK", avi,
         "Content-Disposition: attachment; filename=\"clip_20260102_030405.avi\""},
        {c + ".avi", "Range: bytes=10-19\r\n", "206 Partial Content", avi.substr(10, 10),
         "Content-Range: bytes 10-19/" + size},
        {c + ".avi", "range:  bytes=100-\r\n", "206 Partial Content", avi.substr(100),
         "Content-Length: " + std::to_string(avi.size() - 100)},
        {c + ".avi", "Range: bytes=-7\r\n", "206 Partial Content", avi.substr(avi.size() - 7), ""},
        {c + ".avi", "Range: bytes=0-99999999\r\n", "206 Partial Content", avi, ""},
        {c + ".avi", "Range: bytes=" + size + "-\r\n", "416 Range Not Satisfiable", "",
         "Content-Range: bytes */" + size},
        {c + ".avi", "Range: bytes=5-2\r\n", "416 Range Not Satisfiable", "", ""},
        {c + ".avi", "Range: bytes=0-1,5-6\r\n", "200 OK", avi, ""},  // several: the whole file
        {c + ".avi", "Range: lines=1-2\r\n", "200 OK", avi, ""},
        {c + "/3.jpg", "", "200 OK", frame3, "image/jpeg"},
        {c + "/1.jpg", "", "200 OK", avi.substr(index.frames[0].offset, index.frames[0].size), ""},
        {c + "/5.jpg", "", "200 OK", "", ""},
        {c + "/0.jpg", "", "404 Not Found", "not found", ""},
        {c + "/6.jpg", "", "404 Not Found", "not found", ""},
        {c + "/99999999999.jpg", "", "404 Not Found", "not found", ""},
        {c + "/-1.jpg", "", "404 Not Found", "not found", ""},
        {c + "/1x.jpg", "", "404 Not Found", "not found", ""},
        {c + "/.jpg", "", "404 Not Found", "not found", ""},
        {c + "/3.png", "", "404 Not Found", "not found", ""},
        {c, "", "200 OK", "", "text/html"},
        {c + "/times", "", "200 OK", "[-3,-2,-1,0,1]", "application/json"},
        {"/clips/clip_20260102_030405_2/times", "", "200 OK", "[0,1,2,3,4]", ""},
        // Path tricks: only listed names are served.
        {"/clips/", "", "404 Not Found", "not found", ""},
        {"/clips/../secret.txt", "", "404 Not Found", "not found", ""},
        {"/clips/../" + std::string(clip) + ".avi", "", "404 Not Found", "not found", ""},
        {"/clips/%2e%2e/secret.txt", "", "404 Not Found", "not found", ""},
        {"/clips/%2e%2e%2fsecret.txt", "", "404 Not Found", "not found", ""},
        {"/clips/..%5csecret.txt", "", "404 Not Found", "not found", ""},
        {"/clips/" + root_ + "/secret.txt", "", "404 Not Found", "not found", ""},
        {"/clips//etc/passwd", "", "404 Not Found", "not found", ""},
        {"/clips/./" + std::string(clip) + ".avi", "", "404 Not Found", "not found", ""},
        {"/clips/" + std::string(clip) + ".avi/", "", "404 Not Found", "not found", ""},
        {"/clips/" + std::string(clip) + ".AVI", "", "404 Not Found", "not found", ""},
        {"/clips/" + std::string(clip) + ".avi%00.txt", "", "404 Not Found", "not found", ""},
        {"/clips/" + std::string(clip) + ".times", "", "404 Not Found", "not found", ""},
        {"/clips/other.avi", "", "404 Not Found", "not found", ""},
        {"/clips/clip_20250101_000000.avi", "", "404 Not Found", "not found", ""},
        {"/clips/clip_20991231_235959.avi", "", "404 Not Found", "not found", ""},
        {"/clips/" + std::string(3000, 'a') + ".avi", "", "404 Not Found", "not found", ""},
        {"/clipsx", "", "404 Not Found", "not found", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.target.substr(0, 120) + " " + k.headers);
        const Answer a = get(k.target, k.headers);
        EXPECT_EQ(a.status_line, "HTTP/1.1 " + k.status);
        if (!k.body.empty()) {
            EXPECT_EQ(a.body, k.body);
        }
        if (!k.head_has.empty()) {
            EXPECT_NE(a.head.find(k.head_has), std::string::npos) << a.head;
        }
        EXPECT_EQ(a.body.find(secret), std::string::npos);
    }
    const Answer frame = get(c + "/5.jpg");
    const cv::Mat picture =
        cv::imdecode(std::vector<uint8_t>(frame.body.begin(), frame.body.end()), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(picture.empty());
    EXPECT_NEAR(cv::mean(picture)[0], 180.0, 4.0);  // the fifth frame's brightness
}

TEST_F(ClipRoutes, RawNulAndOverlongRequests) {
    // A NUL inside the request line: whatever the reader makes of it, what
    // follows the NUL never reaches a file; at most the listed clip named
    // before it is served. Padded up to the read limit so that a reader
    // looking for the blank line only before the NUL answers too.
    std::string nul = std::string("GET /clips/") + clip + ".avi" + std::string(1, '\0') +
                      "/../../secret.txt HTTP/1.1\r\n\r\n";
    nul += std::string(5000, 'x');
    const Answer a = split(exchange(port_, {nul}));
    if (a.status_line == "HTTP/1.1 200 OK") {
        EXPECT_EQ(a.body, file_bytes(folder_ + "/" + clip + ".avi"));
    } else {
        EXPECT_EQ(a.status_line.compare(0, 10, "HTTP/1.1 4"), 0) << a.status_line;
    }
    EXPECT_EQ(a.body.find(secret), std::string::npos);
    const std::string overlong = "GET /clips/" + std::string(5000, '.') + " HTTP/1.1\r\n\r\n";
    EXPECT_EQ(split(exchange(port_, {overlong})).status_line, "HTTP/1.1 404 Not Found");
}

TEST(SavedClipName, OnlyTheSaversNames) {
    const struct {
        const char* name;
        bool ok;
    } cases[] = {
        {"clip_20260102_030405.avi", true},   {"clip_20260102_030405_2.avi", true},
        {"clip_20260102_030405_9999.avi", true}, {"clip_20260102_030405_.avi", false},
        {"clip_20260102_030405_10000.avi", false}, {"clip_2026010_0304051.avi", false},
        {"clip_20260102_030405.tmp.avi", false}, {"clip_20260102_030405.avi.tmp", false},
        {"../clip_20260102_030405.avi", false}, {"clip_20260102_030405.AVI", false},
        {"clip_2026O102_030405.avi", false},   {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(saved_clip_name(c.name), c.ok) << c.name;
}

}  // namespace
