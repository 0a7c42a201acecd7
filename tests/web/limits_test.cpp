// What the server refuses to hold for ever: connections that never finish
// their request, and viewers beyond the limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "web/http.h"
#include "web/server.h"
#include "web/stream.h"
#include "web_test_support.h"

namespace {

const std::string busy_answer = expected_answer("503 Service Unavailable", "text/plain", "busy");

// Waits (generously) until the server ends the connection; the bytes it sent
// before that.
std::string receive_until_closed(socket_handle s) {
    std::string data;
    char buffer[4096];
    while (true) {
        PollEntry entry;
        entry.s = s;
        // A wait that fails or lasts 60 s adds a marker to the text, so the caller's comparison
        // fails with a readable message instead of the test hanging.
        if (wait_sockets(&entry, 1, 60000) <= 0) return data + "(still open)";
        int n = recv_some(s, buffer, sizeof buffer);
        // An error counts as closed just like an orderly end of stream; this helper does not tell
        // a reset from a clean close.
        if (n <= 0) return data;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

// The trickling client shows that the ten seconds do not start again with each byte: it sends one
// every 0.2 s, so a limit on idle time alone would never close it.
TEST(Limits, ConnectionsWithoutAWholeRequestAreClosedAfterTenSeconds) {
    WebServer& server = lasting_server();
    int32_t port = start_on_free_port(server, lasting_hub());
    ASSERT_GT(port, 0);
    struct Case {
        const char* name;
        std::string first;
        bool trickles;  // keeps sending a header byte every 0.2 s
    };
    const Case cases[] = {
        {"nothing sent", "", false},
        {"a request line only", "GET /state HTTP/1.1\r\n", false},
        {"headers that never end", "GET /state HTTP/1.1\r\nX-Slow: ", true},
    };
    std::vector<socket_handle> clients;
    // Taken before the first connection, so the measured time is never shorter than a connection's
    // real life. The check against 9.9 leaves 0.1 s for differences between clocks.
    const double start = monotonic_seconds();
    for (const Case& c : cases) {
        socket_handle s = connect_loopback(port);
        ASSERT_NE(s, invalid_socket_handle);
        send_all(s, c.first.data(), c.first.size());
        clients.push_back(s);
    }
    std::atomic<bool> trickling{true};
    std::thread trickler([&] {
        while (trickling.load()) {
            for (std::size_t i = 0; i < clients.size(); ++i) {
                // The result is ignored because sends are bound to fail once the server has closed
                // this client, while the thread runs on until it is told to stop.
                if (cases[i].trickles) send_all(clients[i], "x", 1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    // The clients are waited for one after another, and a later one may have been closed long
    // before its turn. That does no harm, since only a lower bound on the time is checked.
    for (std::size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(receive_until_closed(clients[i]), "") << "closed without an answer";
        EXPECT_GE(monotonic_seconds() - start, 9.9) << "not before 10 s";
    }
    // The thread must be joined before the sockets are closed; otherwise it could send on a handle
    // that is already closed, or that has been given to another connection.
    trickling = false;
    trickler.join();
    for (socket_handle s : clients) close_socket(s);
    // Meanwhile and after, a whole request is answered.
    EXPECT_NE(exchange(port, {"GET /state HTTP/1.1\r\n\r\n"}).find("200 OK"), std::string::npos);
    stop_web_server(server);
}

TEST(Limits, ViewersBeyondTheLimitAreToldBusy) {
    WebHub& hub = lasting_hub();
    WebServer& server = lasting_server();
    server.max_viewers = 3;
    int32_t port = start_on_free_port(server, hub);
    ASSERT_GT(port, 0);
    const std::string request = "GET /stream HTTP/1.1\r\n\r\n";
    // The socket is passed by reference so that a place can be filled again later. A failed ASSERT
    // leaves only this lambda, not the test. Reading the whole stream header proves that the
    // viewer was admitted and not told "busy".
    auto open_viewer = [&](socket_handle& s) {
        s = connect_loopback(port);
        ASSERT_NE(s, invalid_socket_handle);
        ASSERT_TRUE(send_all(s, request.data(), request.size()));
        EXPECT_EQ(receive_exactly(s, stream_response_header_size),
                  std::string(stream_response_header));
    };
    std::vector<socket_handle> viewers(3, invalid_socket_handle);
    for (socket_handle& s : viewers) open_viewer(s);
    EXPECT_TRUE(wait_until([&] { return hub.viewer_count.load() == 3; }));

    // These exchanges have a time limit because a viewer admitted by mistake would receive a
    // stream without end. The second request shows that a query does not get round the limit, and
    // the third that ordinary requests are still served when the viewers' places are full.
    EXPECT_EQ(exchange_within(port, request, 20000), busy_answer);
    EXPECT_EQ(exchange_within(port, "GET /stream?2 HTTP/1.1\r\n\r\n", 20000), busy_answer);
    EXPECT_NE(exchange_within(port, "GET /state HTTP/1.1\r\n\r\n", 20000).find("200 OK"),
              std::string::npos);

    // One leaves: its place is free again.
    close_socket(viewers[0]);
    // The server needs a moment to notice that the viewer has gone. Opening the next one before
    // the budget falls from 3 to 2 could still get the "busy" answer.
    EXPECT_TRUE(wait_until([&] { return server.budget.viewers.load() == 2; }));
    open_viewer(viewers[0]);
    EXPECT_TRUE(wait_until([&] { return hub.viewer_count.load() == 3; }));

    for (socket_handle s : viewers) close_socket(s);
    stop_web_server(server);
}

}  // namespace
