// Requests that used to lose their answer: bytes left unread when the socket
// was closed (a long request, a body) turn the close into a reset, and a zero
// byte or bare line feeds kept a request from being recognised. Every one
// must get its whole answer followed by a clean end of stream.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "web/http.h"
#include "web/server.h"
#include "web_test_support.h"

namespace {

// Everything until the server's end of stream; clean is false when the
// connection ended in an error (a reset) instead.
std::string receive_to_end(socket_handle s, bool* clean) {
    std::string data;
    char buffer[8192];
    while (true) {
        int n = recv_some(s, buffer, sizeof buffer);
        if (n <= 0) {
            *clean = n == 0;
            return data;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST(GracefulClose, EveryRequestGetsItsWholeAnswerAndNoReset) {
    WebHub& hub = lasting_hub();
    LoopView view;  // live at 1/30, a 1 s clip, the camera on
    view.clip_length_ms = 1000;
    view.camera_ok = true;
    publish_state(hub, view);
    const std::string state = expected_answer("200 OK", "application/json", format_state_document(view));
    const std::string ok = expected_answer("200 OK", "text/plain", "ok");
    int32_t port = start_on_free_port(lasting_server(), hub);
    ASSERT_GT(port, 0);

    const std::string long_request =
        "GET /state?" + std::string(4989 - 11, 'a') + " HTTP/1.1\r\n\r\n";
    ASSERT_GT(long_request.size(), 4990u);
    struct Case {
        const char* name;
        std::string request;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"5,000 bytes", long_request.substr(0, 5000), state},
        {"a body after the headers",
         "GET /cmd?c=hello HTTP/1.1\r\nContent-Length: 3000\r\n\r\n" + std::string(3000, 'b'), ok},
        {"a zero byte in a header", std::string("GET /state HTTP/1.1\r\nX-A: \0z\r\n\r\n", 32),
         state},
        {"bare line feeds", "GET /state HTTP/1.1\nHost: tablet\n\n", state},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        socket_handle s = connect_loopback(port);
        ASSERT_NE(s, invalid_socket_handle);
        ASSERT_TRUE(send_all(s, c.request.data(), c.request.size()));
        bool clean = false;
        // Reads until the server ends the stream: a request that was never
        // recognised as complete would hang here.
        EXPECT_EQ(receive_to_end(s, &clean), c.expected);
        EXPECT_TRUE(clean) << "the connection was reset";
        close_socket(s);
    }
    std::vector<std::string> pending;
    take_web_commands(hub, pending);
    EXPECT_EQ(pending, std::vector<std::string>{"hello"});
}

TEST(GracefulClose, WhatTheClientStillSendsAfterTheAnswerIsReadNotReset) {
    WebHub& hub = lasting_hub();
    int32_t port = start_on_free_port(lasting_server(), hub);
    ASSERT_GT(port, 0);
    socket_handle s = connect_loopback(port);
    ASSERT_NE(s, invalid_socket_handle);
    const std::string head = "GET /nothing HTTP/1.1\r\nContent-Length: 20000\r\n\r\n";
    ASSERT_TRUE(send_all(s, head.data(), head.size()));
    bool clean = false;
    EXPECT_EQ(receive_to_end(s, &clean), expected_answer("404 Not Found", "text/plain", "not found"));
    EXPECT_TRUE(clean);
    // The rest of the body arrives after the answer. A server that had
    // closed at once would answer it with a reset, and the next send or
    // receive here would fail.
    const std::string body(10000, 'b');
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(send_all(s, body.data(), body.size())) << i;
        // Time for a reset to come back, if one does.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    char byte = 0;
    EXPECT_EQ(recv_some(s, &byte, 1), 0) << "a clean end of stream, no reset";
    close_socket(s);
}

TEST(CommandQueue, BusyBeyondTheLimitAndAcceptedTokensKeepTheirOrder) {
    WebHub& hub = lasting_hub();
    int32_t port = start_on_free_port(lasting_server(), hub);
    ASSERT_GT(port, 0);
    const std::string ok = expected_answer("200 OK", "text/plain", "ok");
    const std::string busy = expected_answer("503 Service Unavailable", "text/plain", "busy");

    std::vector<std::string> sent;
    for (std::size_t i = 0; i < command_queue_limit; ++i) {
        sent.push_back("seek" + std::to_string(i));
        ASSERT_EQ(exchange(port, {"GET /cmd?c=" + sent.back() + " HTTP/1.1\r\n\r\n"}), ok) << i;
    }
    for (const char* refused : {"rec", "live"}) {
        EXPECT_EQ(exchange(port, {std::string("GET /cmd?c=") + refused + " HTTP/1.1\r\n\r\n"}),
                  busy);
    }
    std::vector<std::string> pending;
    take_web_commands(hub, pending);
    EXPECT_EQ(pending, sent);

    // Drained: room again.
    EXPECT_EQ(exchange(port, {"GET /cmd?c=live HTTP/1.1\r\n\r\n"}), ok);
    pending.clear();
    take_web_commands(hub, pending);
    EXPECT_EQ(pending, std::vector<std::string>{"live"});
}

}  // namespace
