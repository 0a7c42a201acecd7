// The Motion-JPEG stream over real sockets: wire format byte for byte, fan-out
// to several viewers, slow and vanished viewers, counting and log lines.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "web/http.h"
#include "web/server.h"
#include "web/hub.h"
#include "web/stream.h"
#include "web_test_support.h"

namespace {

std::vector<uint8_t> fake_jpeg(std::size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

std::string part_of(const std::vector<uint8_t>& jpeg) {
    return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
           std::to_string(jpeg.size()) + "\r\n\r\n" + std::string(jpeg.begin(), jpeg.end()) +
           "\r\n";
}

// Reads one part the way a browser would: by the part header's length.
std::string read_part(socket_handle s) {
    std::string head;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        std::string one = receive_exactly(s, 1);
        if (one.empty()) return head;
        head += one;
        if (head.size() > 200) return head;
    }
    const std::string key = "Content-Length: ";
    std::size_t at = head.find(key);
    if (at == std::string::npos) return head;
    std::size_t length = std::stoul(head.substr(at + key.size()));
    return head + receive_exactly(s, length + 2);
}

struct Viewer {
    socket_handle s = invalid_socket_handle;
};

Viewer open_viewer(int32_t port) {
    Viewer v;
    v.s = connect_loopback(port);
    std::string request = "GET /stream HTTP/1.1\r\nHost: tablet\r\n\r\n";
    if (v.s != invalid_socket_handle) send_all(v.s, request.data(), request.size());
    return v;
}

class Stream : public ::testing::Test {
protected:
    void SetUp() override {
        hub = &lasting_hub();
        server = &lasting_server();
        port = start_on_free_port(*server, *hub);
        ASSERT_GT(port, 0);
    }
    void TearDown() override { stop_web_server(*server); }
    bool viewers_are(int32_t n) {
        return wait_until([&] { return hub->viewer_count.load() == n; });
    }
    WebHub* hub = nullptr;
    WebServer* server = nullptr;
    int32_t port = -1;
};

TEST_F(Stream, WireFormatByteForByte) {
    Viewer v = open_viewer(port);
    ASSERT_NE(v.s, invalid_socket_handle);
    // The header comes before any picture exists.
    EXPECT_EQ(receive_exactly(v.s, stream_response_header_size),
              std::string(stream_response_header));
    ASSERT_TRUE(viewers_are(1));

    for (std::size_t size : {std::size_t{1}, std::size_t{1000}, std::size_t{200000}}) {
        std::vector<uint8_t> jpeg = fake_jpeg(size, static_cast<uint8_t>(size));
        hand_over_jpeg(*hub, jpeg);
        EXPECT_EQ(read_part(v.s), part_of(jpeg)) << size;
    }
    close_socket(v.s);
}

// A viewer thread that came late takes only the newer of two hand-overs; if
// that was the picture's repeat, the viewer would get it once, and a browser
// shows it only when the next part comes. It sends the picture again itself.
TEST_F(Stream, AThreadThatMissedAHandOverSendsThePictureTwice) {
    Viewer v = open_viewer(port);
    ASSERT_EQ(receive_exactly(v.s, stream_response_header_size), std::string(stream_response_header));
    ASSERT_TRUE(viewers_are(1));
    const std::vector<uint8_t> first = fake_jpeg(3000, 1);
    hand_over_jpeg(*hub, first);
    ASSERT_EQ(read_part(v.s), part_of(first));
    // The picture's first sending and its repeat, both before the thread woke.
    const std::vector<uint8_t> stepped = fake_jpeg(3000, 2);
    {
        std::lock_guard<std::mutex> lock(hub->mutex);
        hub->latest_jpeg = stepped;
        hub->jpeg_counter += 2;
    }
    hub->jpeg_ready.notify_all();
    EXPECT_EQ(read_part(v.s), part_of(stepped));
    // Nothing else is handed over: without its own repeat the thread sends
    // nothing more (a generous limit, never reached when it works).
    PollEntry entry;
    entry.s = v.s;
    ASSERT_GT(wait_sockets(&entry, 1, 60000), 0) << "sent once only";
    EXPECT_EQ(read_part(v.s), part_of(stepped));
    close_socket(v.s);
}

TEST_F(Stream, LateViewerGetsTheKeptPictureAtOnce) {
    std::vector<uint8_t> kept = fake_jpeg(5000, 7);
    hand_over_jpeg(*hub, kept);
    Viewer v = open_viewer(port);
    EXPECT_EQ(receive_exactly(v.s, stream_response_header_size),
              std::string(stream_response_header));
    EXPECT_EQ(read_part(v.s), part_of(kept));
    close_socket(v.s);
}

TEST_F(Stream, TwoViewersGetIdenticalBytes) {
    Viewer a = open_viewer(port);
    Viewer b = open_viewer(port);
    receive_exactly(a.s, stream_response_header_size);
    receive_exactly(b.s, stream_response_header_size);
    ASSERT_TRUE(viewers_are(2));
    for (uint8_t i = 1; i <= 5; ++i) {
        std::vector<uint8_t> jpeg = fake_jpeg(3000u + i * 101u, i);
        hand_over_jpeg(*hub, jpeg);
        std::string from_a = read_part(a.s);
        std::string from_b = read_part(b.s);
        EXPECT_EQ(from_a, part_of(jpeg));
        EXPECT_EQ(from_a, from_b);
    }
    close_socket(a.s);
    close_socket(b.s);
}

TEST_F(Stream, ConnectAndDisconnectAreCountedAndLogged) {
    ConsoleCapture console;
    Viewer a = open_viewer(port);
    receive_exactly(a.s, stream_response_header_size);
    ASSERT_TRUE(viewers_are(1));
    Viewer b = open_viewer(port);
    receive_exactly(b.s, stream_response_header_size);
    ASSERT_TRUE(viewers_are(2));

    // A viewer that went away is noticed when a send to it fails.
    close_socket(a.s);
    uint8_t seed = 0;
    ASSERT_TRUE(wait_until([&] {
        hand_over_jpeg(*hub, fake_jpeg(20000, ++seed));
        read_part(b.s);
        return hub->viewer_count.load() == 1;
    }));
    close_socket(b.s);
    ASSERT_TRUE(wait_until([&] {
        hand_over_jpeg(*hub, fake_jpeg(20000, ++seed));
        return hub->viewer_count.load() == 0;
    }));
    // The thread logs the count after it has changed it.
    EXPECT_TRUE(wait_until(
        [&] { return console.text().find("web: viewer disconnected (0)") != std::string::npos; }));
    const std::string log = console.text();
    EXPECT_NE(log.find("web: viewer connected (1)"), std::string::npos) << log;
    EXPECT_NE(log.find("web: viewer connected (2)"), std::string::npos) << log;
    EXPECT_NE(log.find("web: viewer disconnected (1)"), std::string::npos) << log;
    EXPECT_NE(log.find("web: viewer disconnected (0)"), std::string::npos) << log;
}

TEST_F(Stream, StalledViewerDoesNotHoldUpPublisherOrOtherViewer) {
    Viewer stalled = open_viewer(port);
    receive_exactly(stalled.s, stream_response_header_size);
    Viewer reader = open_viewer(port);
    receive_exactly(reader.s, stream_response_header_size);
    ASSERT_TRUE(viewers_are(2));

    // 100 pictures of 256 KiB are far more than the socket buffers of the
    // stalled viewer hold, so its thread ends up blocked in send.
    for (uint8_t i = 1; i <= 100; ++i) {
        std::vector<uint8_t> jpeg = fake_jpeg(256 * 1024, i);
        hand_over_jpeg(*hub, jpeg);  // must return although one viewer is stuck
        ASSERT_EQ(read_part(reader.s), part_of(jpeg)) << int(i);
    }
    EXPECT_EQ(hub->viewer_count.load(), 2);
    close_socket(reader.s);
    // Once it reads again, the stalled viewer gets what was in flight and
    // then the newest picture: it skipped the rest instead of queueing them.
    const std::string newest = part_of(fake_jpeg(256 * 1024, 100));
    int parts = 0;
    std::string part;
    while (part != newest && parts < 100) {
        part = read_part(stalled.s);
        ++parts;
    }
    EXPECT_EQ(part, newest);
    EXPECT_LT(parts, 60);
    close_socket(stalled.s);
}

TEST_F(Stream, ViewerThatLeavesWhileNothingIsPublishedIsUncounted) {
    Viewer v = open_viewer(port);
    receive_exactly(v.s, stream_response_header_size);
    ASSERT_TRUE(viewers_are(1));
    close_socket(v.s);
    // No send fails without a picture: the thread's once-a-second look at
    // the connection must notice.
    EXPECT_TRUE(viewers_are(0));
}

TEST_F(Stream, StopEndsEveryViewer) {
    Viewer a = open_viewer(port);
    Viewer b = open_viewer(port);
    receive_exactly(a.s, stream_response_header_size);
    receive_exactly(b.s, stream_response_header_size);
    ASSERT_TRUE(viewers_are(2));
    stop_web_server(*server);
    EXPECT_TRUE(viewers_are(0));
    // The server closes each stream connection.
    EXPECT_EQ(receive_all(a.s), "");
    EXPECT_EQ(receive_all(b.s), "");
    close_socket(a.s);
    close_socket(b.s);
}

}  // namespace
