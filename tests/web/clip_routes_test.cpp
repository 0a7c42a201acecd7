// The clip routes as one table over a real socket: the list, the gallery,
// both downloads with byte ranges, frames out of the file's index, and path
// tricks that must all end in 404 without anything outside the clips folder
// being read. The Range rules themselves are a table of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "clips/avi_index.h"
#include "clips/clip_catalog.h"
#include "web/file_answer.h"
#include "web/http.h"
#include "web/server.h"
#include "web_test_support.h"

namespace {

// The stem of the main clip; the table and the fixture files build their names and routes from it.
const char clip[] = "clip_20260102_030405";
// Written only to files outside the clips folder, so finding it in a body proves that an answer
// reached beyond the folder.
const char secret[] = "SECRET-OUTSIDE-THE-CLIPS-FOLDER";

// Binary mode keeps the bytes exact for comparison with a body. A file that cannot be opened gives
// an empty string.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the bytes can be read back by the
// very next call.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Five 64 x 48 frames of growing brightness.
void write_clip(const std::string& path) {
    // Motion JPEG stores each frame as a JPEG of its own, which lets the tests compare a served
    // .jpg with a slice of the AVI file.
    cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           30.0, cv::Size(64, 48), true);
    ASSERT_TRUE(writer.isOpened());
    // The grey levels are 20, 60, 100, 140 and 180, far enough apart to tell frames from each
    // other after JPEG loss.
    for (int i = 0; i < 5; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(40 * i + 20)));
}

// Byte i is the letter i % 26, so a slice shows where it came from: bytes 0-1 are "ab", and 2990,
// a multiple of 26, starts again at "a".
std::string mp4_bytes() {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += static_cast<char>('a' + i % 26);
    return bytes;
}

// The head includes the status line and stops before the blank line.
struct Answer {
    std::string status_line, head, body;
};

// Cuts at the first blank line. A reply without one ends up whole in head with an empty body, so a
// broken answer fails the comparisons instead of throwing.
Answer split(const std::string& reply) {
    Answer a;
    const size_t end = reply.find("\r\n\r\n");
    a.head = reply.substr(0, end);
    a.status_line = reply.substr(0, reply.find("\r\n"));
    if (end != std::string::npos) a.body = reply.substr(end + 4);
    return a;
}

// One server and one folder serve the whole suite, hence the static members. The tests only read
// the folder, so they do not depend on their order.
class ClipRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        namespace fs = std::filesystem;
        // The port number is used here only as a suffix for the folder name; the server gets its
        // port from start_on_free_port below.
        const fs::path root = fs::temp_directory_path() /
                              ("slateview-clips-" + std::to_string(free_port()));
        // Clears what an earlier run with the same number may have left, since a stray clip would
        // change the exact list the table expects.
        fs::remove_all(root);
        fs::create_directories(root / "logs");
        root_ = root.string();
        folder_ = (root / "logs").string();
        // The secret lies beside the clips folder under two names, one of them that of a listed
        // clip, so a path that climbs one level would find a file to serve.
        write_file(root_ + "/secret.txt", secret);
        write_file(root_ + "/" + clip + ".avi", secret);  // same name, one folder up
        write_clip(folder_ + "/" + clip + ".avi");
        // This clip gets neither a .times nor an .mp4 file, so it covers the answers for missing
        // companions: null in the list, 404 for the download, and times counted from 0.
        write_clip(folder_ + "/clip_20260102_030405_2.avi");
        write_file(folder_ + "/clip_20250101_000000.avi", "not an avi");  // unreadable: not listed
        // A readable AVI under a foreign name: its 404 shows that good contents are not enough and
        // the name counts too.
        write_file(folder_ + "/other.avi", file_bytes(folder_ + "/" + clip + ".avi"));
        write_file(folder_ + "/clip_20260102_030405.times", "-3\n-2\n-1\n0\n1\n");
        write_file(folder_ + "/" + clip + ".mp4", mp4_bytes());  // served as it is, never parsed
        server_ = &lasting_server();
        // The folder is set before the start, so no request can meet a server without it.
        server_->clips_folder = folder_;
        port_ = start_on_free_port(*server_, lasting_hub());
    }
    static void TearDownTestSuite() {
        // The server stops before its folder is removed, so no request is still reading the files.
        stop_web_server(*server_);
        std::error_code error;
        // The overload with an error code does not throw, so a failed removal does not turn into a
        // test failure.
        std::filesystem::remove_all(root_, error);
    }

    // Every header passed in must bring its own line end; the last "\r\n" here then forms the
    // blank line that closes the request.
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
    // The expected bytes come from the file just written, because the encoder's output and thus
    // the sizes are not fixed.
    const std::string avi = file_bytes(folder_ + "/" + clip + ".avi");
    AviIndex index;
    ASSERT_EQ(read_avi_index(folder_ + "/" + clip + ".avi", index), 0);
    ASSERT_EQ(index.frames.size(), 5u);
    // Routes count frames from 1 and the index counts from 0, so 3.jpg is frames[2]; offset and
    // size cut that JPEG out of the file.
    const std::string frame3 = avi.substr(index.frames[2].offset, index.frames[2].size);
    const std::string size = std::to_string(avi.size());
    const std::string c = std::string("/clips/") + clip;
    const std::string mp4 = mp4_bytes();

    struct Case {
        std::string target, headers, status, body;  // body empty: not compared
        std::string head_has;
    };
    // Positions in a range are inclusive: 10-19 is ten bytes, substr(10, 10), and an open or
    // oversized end stops at size - 1. A range that cannot be met gives 416, while one of another
    // form is ignored and gives 200 with the whole file. For mark.jpg, the times -3, -2, -1, 0, 1
    // have their zero at index 3, hence frames[3]. The list must match to the byte, with the _2
    // clip first and neither the unreadable nor the foreign file in it.
    const std::vector<Case> cases = {
        {"/clips", "", "200 OK",
         R"([{"name":"clip_20260102_030405_2.avi","frames":5,"bytes":)" + size +
             R"(,"mp4":null,"mp4_bytes":0},{"name":"clip_20260102_030405.avi","frames":5,"bytes":)" +
             size + R"(,"mp4":"clip_20260102_030405.mp4","mp4_bytes":3000}])",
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
        {c + ".avi", "Range: bytes=2-99999999999999999999999\r\n", "206 Partial Content", avi.substr(2),
         "Content-Range: bytes 2-" + std::to_string(avi.size() - 1) + "/" + size},
        {c + ".mp4", "", "200 OK", mp4, "Content-Type: video/mp4"},
        {c + ".mp4", "Range: bytes=0-1\r\n", "206 Partial Content", "ab", "Content-Range: bytes 0-1/3000"},
        {c + ".mp4", "Range: bytes=2990-\r\n", "206 Partial Content", mp4.substr(2990),
         "Accept-Ranges: bytes"},
        {"/clips/clip_20260102_030405_2.mp4", "", "404 Not Found", "not found", ""},  // none saved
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
        {c + "/mark.jpg", "", "200 OK", avi.substr(index.frames[3].offset, index.frames[3].size),
         "image/jpeg"},  // times -3 .. 1: the fourth frame is at the request
        {"/clips/clip_20260102_030405_2/mark.jpg", "", "200 OK",
         avi.substr(index.frames[0].offset, index.frames[0].size), ""},  // no times: frame 1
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
        {"/gallery/", "", "404 Not Found", "not found", ""},
    };
    for (const Case& k : cases) {
        // The target is cut because one row has a name of 3000 characters.
        SCOPED_TRACE(k.target.substr(0, 120) + " " + k.headers);
        const Answer a = get(k.target, k.headers);
        EXPECT_EQ(a.status_line, "HTTP/1.1 " + k.status);
        // A row without a body, such as those for 416, checks only the status and, where given,
        // the head.
        if (!k.body.empty()) {
            EXPECT_EQ(a.body, k.body);
        }
        if (!k.head_has.empty()) {
            EXPECT_NE(a.head.find(k.head_has), std::string::npos) << a.head;
        }
        // Checked for every row, so an answer of 200 with the wrong file is caught as well.
        EXPECT_EQ(a.body.find(secret), std::string::npos);
    }
    // The table left this body uncompared; here it is decoded, which shows that the route delivers
    // a usable picture and that 5.jpg really is the last frame.
    const Answer frame = get(c + "/5.jpg");
    const cv::Mat picture =
        cv::imdecode(std::vector<uint8_t>(frame.body.begin(), frame.body.end()), cv::IMREAD_GRAYSCALE);
    // Data that cannot be decoded gives an empty picture, whose mean would say nothing.
    ASSERT_FALSE(picture.empty());
    // The fifth level is 40 * 4 + 20 = 180; the margin of 4 allows for the JPEG loss.
    EXPECT_NEAR(cv::mean(picture)[0], 180.0, 4.0);  // the fifth frame's brightness
}

// Newest first, each with its thumbnail, time of day, length and size, and
// only the readable clips.
TEST_F(ClipRoutes, GalleryListsTheClips) {
    const Answer a = get("/gallery");
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
    EXPECT_NE(a.head.find("text/html; charset=utf-8"), std::string::npos);
    const size_t second = a.body.find("<a href=\"/clips/clip_20260102_030405_2\">");
    // The closing quote is part of the search, since the bare stem would also match the link of
    // the _2 clip.
    const size_t first = a.body.find("<a href=\"/clips/clip_20260102_030405\">");
    ASSERT_NE(second, std::string::npos) << a.body;
    ASSERT_NE(first, std::string::npos) << a.body;
    // The names follow the clips, not the page: the second clip is the newer one and has to stand
    // earlier.
    EXPECT_LT(second, first);
    // Limits the search to this clip's own entry, so the other clip's texts cannot satisfy it.
    const std::string entry = a.body.substr(first, a.body.find("</li>", first) - first);
    // The angle brackets pin the whole text of an element: ">5 ms<" does not match 15 ms. A clip
    // this small rounds to 0.0 MB.
    for (const char* part : {"src=\"/clips/clip_20260102_030405/mark.jpg\"", ">03:04:05<", ">2026年1月2日<",
                             ">5 ms<", ">0.0 MB<"}) {
        EXPECT_NE(entry.find(part), std::string::npos) << part << " in " << entry;
    }
    EXPECT_EQ(a.body.find("clip_20250101_000000"), std::string::npos);
    // The placeholder for the list must be gone from the page that is sent.
    EXPECT_EQ(a.body.find("<!--clips-->"), std::string::npos);
}

// Line ends as a client sends them: the Range header is found after LF-only
// lines too, in any case, and not in the request line or after the headers.
TEST_F(ClipRoutes, RangeHeaderWhateverTheLineEnds) {
    const std::string avi = file_bytes(folder_ + "/" + clip + ".avi");
    const std::string target = std::string("/clips/") + clip + ".avi";
    struct Case {
        std::string request, status, body;
    };
    // The last two rows hold the text of a range where it must not count: in the query of the
    // request line, and in a header whose name merely ends in Range. Both get the whole file.
    const Case cases[] = {
        {"GET " + target + " HTTP/1.1\nHost: x\nRange: bytes=0-3\n\n", "206 Partial Content", avi.substr(0, 4)},
        {"GET " + target + " HTTP/1.1\r\nHost: x\nRANGE: bytes=4-5\r\n\r\n", "206 Partial Content",
         avi.substr(4, 2)},
        {"GET " + target + "?Range:bytes=0-3 HTTP/1.1\r\n\r\n", "200 OK", avi},
        {"GET " + target + " HTTP/1.1\r\nX-Range: bytes=0-3\r\n\r\n", "200 OK", avi},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.request);
        // Sent without get, which would force its own CRLF line ends on the request.
        const Answer a = split(exchange(port_, {k.request}));
        EXPECT_EQ(a.status_line, "HTTP/1.1 " + k.status);
        EXPECT_EQ(a.body, k.body);
    }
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
    // Either outcome is accepted, but a 200 must carry exactly the listed clip.
    if (a.status_line == "HTTP/1.1 200 OK") {
        EXPECT_EQ(a.body, file_bytes(folder_ + "/" + clip + ".avi"));
    } else {
        // The first ten characters end with the 4 of the status code, so any 4xx answer passes.
        EXPECT_EQ(a.status_line.compare(0, 10, "HTTP/1.1 4"), 0) << a.status_line;
    }
    EXPECT_EQ(a.body.find(secret), std::string::npos);
    // The blank line comes only after more than 5000 bytes, and the client must still get an
    // answer.
    const std::string overlong = "GET /clips/" + std::string(5000, '.') + " HTTP/1.1\r\n\r\n";
    EXPECT_EQ(split(exchange(port_, {overlong})).status_line, "HTTP/1.1 404 Not Found");
}

// A stem is clip_, eight digits, an underscore and six digits, with an optional underscore and
// number: 9999 passes, 10000 and an empty number do not. The row with seven digits on both sides
// has the right length and still fails, so the place of the underscore counts.
TEST(SavedClipStem, OnlyTheSaversNames) {
    const struct {
        const char* stem;
        bool ok;
    } cases[] = {
        {"clip_20260102_030405", true},        {"clip_20260102_030405_2", true},
        {"clip_20260102_030405_9999", true},   {"clip_20260102_030405_", false},
        {"clip_20260102_030405_10000", false}, {"clip_2026010_0304051", false},
        {"clip_20260102_030405.tmp", false},   {"clip_20260102_030405.avi", false},
        {"../clip_20260102_030405", false},    {"Clip_20260102_030405", false},
        {"clip_2026O102_030405", false},       {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(saved_clip_stem(c.stem), c.ok) << c.stem;
}

// Range values for a file of 100 bytes: a last position past the end is
// clamped however many digits it has, and only a start past the end, an
// empty suffix or a backwards range is unsatisfiable; anything else that is
// not one byte range leaves the header unused.
TEST(ByteRange, ValuesForAFileOf100Bytes) {
    // Marks the rows that have no positions, and fills the outputs before a call with a value no
    // row for a part expects.
    const uint64_t none = ~0ull;
    // A suffix counts back from the end: -7 of 100 bytes is 93 to 99, and one longer than the file
    // starts at 0. The long numbers step over the integer limits: nineteen nines exceed a signed
    // 64-bit value but fit an unsigned one, and 32 digits fit neither, yet each must clamp to 99.
    const struct {
        const char* value;
        ByteRange kind;
        uint64_t first, last;
    } cases[] = {
        {"bytes=0-9", ByteRange::part, 0, 9},
        {"bytes=10-", ByteRange::part, 10, 99},
        {"bytes=99-99", ByteRange::part, 99, 99},
        {"bytes=-7", ByteRange::part, 93, 99},
        {"bytes=-100", ByteRange::part, 0, 99},
        {"bytes=-1000000000000000000000", ByteRange::part, 0, 99},
        {"bytes=0-100", ByteRange::part, 0, 99},
        {"bytes=5-999999999999999999", ByteRange::part, 5, 99},             // 18 digits
        {"bytes=5-9999999999999999999", ByteRange::part, 5, 99},            // 19
        {"bytes=5-99999999999999999999999999999999", ByteRange::part, 5, 99},
        {"bytes=0000000000000000000000012-13", ByteRange::part, 12, 13},    // leading zeros
        {"Bytes=1-2", ByteRange::part, 1, 2},                               // the unit in any case
        {" bytes = 3-4 ", ByteRange::part, 3, 4},
        {"bytes=100-", ByteRange::unsatisfiable, none, none},
        {"bytes=100-200", ByteRange::unsatisfiable, none, none},
        {"bytes=99999999999999999999-", ByteRange::unsatisfiable, none, none},
        {"bytes=-0", ByteRange::unsatisfiable, none, none},
        {"bytes=5-2", ByteRange::unsatisfiable, none, none},
        {"", ByteRange::whole, none, none},
        {"bytes=-", ByteRange::whole, none, none},
        {"bytes=", ByteRange::whole, none, none},
        {"bytes=0-1,5-6", ByteRange::whole, none, none},
        {"lines=1-2", ByteRange::whole, none, none},
        {"bytes=a-b", ByteRange::whole, none, none},
        {"bytes=1-2x", ByteRange::whole, none, none},
        {"bytes=+1-2", ByteRange::whole, none, none},
        {"bytes 0-9", ByteRange::whole, none, none},
    };
    for (const auto& c : cases) {
        // Set afresh for each row, so positions from the row before cannot pass for a result.
        uint64_t first = none, last = none;
        EXPECT_EQ(parse_byte_range(c.value, 100, first, last), c.kind) << c.value;
        // Positions are compared only for a part; what the other kinds leave in them is not
        // tested.
        if (c.kind == ByteRange::part) {
            EXPECT_EQ(first, c.first) << c.value;
            EXPECT_EQ(last, c.last) << c.value;
        }
    }
    uint64_t first = 0, last = 0;
    // An empty file has no byte 0, so even a range from the start, or a suffix that any longer
    // file could meet, is unsatisfiable.
    EXPECT_EQ(parse_byte_range("bytes=0-", 0, first, last), ByteRange::unsatisfiable);
    EXPECT_EQ(parse_byte_range("bytes=-5", 0, first, last), ByteRange::unsatisfiable);
}

}  // namespace
