// Phones that start a clip download and then take nothing (weak Wi-Fi, a
// locked screen): the remote's page, state and commands must still be
// answered, and each stalled download is dropped once it has taken nothing
// for 30 s.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "platform/clock.h"
#include "web/http.h"
#include "web/server.h"
#include "web_test_support.h"

namespace {

const char clip[] = "clip_20260102_030405.avi";
const int stalled_clients = 8;

// About 12 MB of noise, far more than the sockets' buffers hold.
void write_large_clip(const std::string& path) {
    cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           30.0, cv::Size(640, 480), true);
    ASSERT_TRUE(writer.isOpened());
    cv::Mat frame(480, 640, CV_8UC3);
    cv::RNG rng(7);
    for (int i = 0; i < 30; ++i) {
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
        writer.write(frame);
    }
}

TEST(StalledDownloads, RemoteStillAnswersAndTheStalledAreDroppedAfter30Seconds) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("slateview-stalled-" + std::to_string(free_port()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    write_large_clip((folder / clip).string());
    ASSERT_GT(fs::file_size(folder / clip), 8u << 20);

    WebHub& hub = lasting_hub();
    WebServer& server = lasting_server();
    server.clips_folder = folder.string();
    LoopView view;
    view.clip_length_ms = 1000;
    view.camera_ok = true;
    publish_state(hub, view);
    int32_t port = start_on_free_port(server, hub);
    ASSERT_GT(port, 0);

    const double start = monotonic_seconds();
    std::vector<socket_handle> clients;
    const std::string download = std::string("GET /clips/") + clip + " HTTP/1.1\r\n\r\n";
    for (int i = 0; i < stalled_clients; ++i) {
        socket_handle s = connect_loopback(port, 4096);
        ASSERT_NE(s, invalid_socket_handle);
        ASSERT_TRUE(send_all(s, download.data(), download.size()));
        clients.push_back(s);
    }
    // Every download is on a thread of its own (two descriptors each: the
    // socket and the file).
    ASSERT_TRUE(wait_until([&] { return server.budget.threaded.load() == 2 * stalled_clients; }));

    const std::string state = format_state_document(view);
    EXPECT_EQ(exchange_within(port, "GET /state HTTP/1.1\r\n\r\n", 20000),
              response_text("200 OK", "application/json", state.data(), state.size()));
    EXPECT_EQ(exchange_within(port, "GET /cmd?c=rec HTTP/1.1\r\n\r\n", 20000),
              response_text("200 OK", "text/plain", "ok", 2));
    std::vector<std::string> pending;
    take_web_commands(hub, pending);
    EXPECT_EQ(pending, std::vector<std::string>{"rec"});
    EXPECT_EQ(exchange_within(port, "GET / HTTP/1.1\r\n\r\n", 20000).compare(0, 15, "HTTP/1.1 200 OK"),
              0);

    // Nothing taken: each download ends 30 s after its last progress.
    EXPECT_TRUE(wait_until([&] { return server.budget.threaded.load() == 0; }, 120.0));
    EXPECT_GE(monotonic_seconds() - start, 29.0) << "dropped before 30 s without progress";

    for (socket_handle s : clients) close_socket(s);
    stop_web_server(server);
    std::error_code error;
    fs::remove_all(folder, error);
}

}  // namespace
