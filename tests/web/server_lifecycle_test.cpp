// Starting and stopping the server: refused ports, a taken port, and a stop
// that ends the waiting workers.
#include <gtest/gtest.h>

#include "web/server.h"
#include "web_test_support.h"

namespace {

TEST(ServerStart, RefusesPortsOutsideTheRange) {
    // 0 and 65536 are the nearest values outside the valid range of 1 to 65535. Port 0 needs its
    // own refusal, because the sockets interface takes it as a request for any free port and would
    // not fail.
    for (int32_t port : {0, -1, 65536, 70000, INT32_MIN}) {
        SCOPED_TRACE(port);
        WebServer& server = lasting_server();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(start_web_server(server, lasting_hub(), port));
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("web: port " + std::to_string(port) + " is out of range"),
                  std::string::npos)
            << log;
        EXPECT_EQ(server.listen_socket, invalid_socket_handle);
        stop_web_server(server);  // nothing to close or join
    }
}

// The first server keeps listening while the second tries its port, so the failure is certain. The
// flag must be set on the second alone, and the second must be left without socket or workers.
TEST(ServerStart, TakenPortIsReportedAndLeavesNoService) {
    WebServer& first = lasting_server();
    int32_t port = start_on_free_port(first, lasting_hub());
    ASSERT_GT(port, 0);

    WebServer& second = lasting_server();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(start_web_server(second, lasting_hub(), port));
    std::string log = testing::internal::GetCapturedStdout();
    // The expected text stops before the error number, which differs between systems.
    EXPECT_NE(log.find("web: port " + std::to_string(port) + " is not available (error "),
              std::string::npos)
        << log;
    EXPECT_EQ(second.listen_socket, invalid_socket_handle);
    EXPECT_TRUE(second.workers.empty());
    EXPECT_TRUE(second.port_unavailable);
    EXPECT_FALSE(first.port_unavailable);
    // Stopping a server whose start failed must return without trouble, so callers need not
    // remember whether it ever ran.
    stop_web_server(second);
    stop_web_server(first);
}

TEST(ServerStop, EndsTheWorkersAndStopsListening) {
    WebServer& server = lasting_server();
    testing::internal::CaptureStdout();
    int32_t port = start_on_free_port(server, lasting_hub());
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_GT(port, 0);
    EXPECT_NE(log.find("web: listening on port " + std::to_string(port)), std::string::npos);
    // The workers are waiting in poll now; stop must not hang.
    stop_web_server(server);
    EXPECT_EQ(server.listen_socket, invalid_socket_handle);
    EXPECT_TRUE(server.workers.empty());
    // A refused connection proves that the port is really closed, which the reset fields alone
    // would not show.
    socket_handle s = connect_loopback(port);
    EXPECT_EQ(s, invalid_socket_handle);
    // Reached with an open socket only if the expectation above failed; the socket is then still
    // released.
    if (s != invalid_socket_handle) close_socket(s);
}

}  // namespace
