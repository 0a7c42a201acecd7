// Run as an unprivileged user with a limit of two threads (see
// CMakeLists.txt): the main thread and the accept thread fit, a connection
// thread does not. The server must refuse that connection and go on, and a
// second server must report that its accept thread cannot start.
#include <cstdio>
#include <string>

#include "web/http.h"
#include "web/server.h"
#include "web_test_support.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("probe: FAILED %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    WebHub& hub = lasting_hub();
    int32_t port = start_on_free_port(hub);
    check(port > 0, "the server starts with its accept thread");

    for (int i = 0; i < 2; ++i) {
        socket_handle s = connect_loopback(port);
        check(s != invalid_socket_handle, "the server still accepts");
        if (s == invalid_socket_handle) continue;
        std::string request = "GET /state HTTP/1.1\r\n\r\n";
        send_all(s, request.data(), request.size());
        // No thread to answer: the connection is closed unanswered.
        check(receive_all(s).empty(), "an unanswered connection is closed");
        close_socket(s);
    }

    WebHub& second = lasting_hub();
    int32_t second_port = free_port();
    check(!start_web_server(second, second_port), "a server without accept thread fails");
    check(second.listen_socket == invalid_socket_handle, "its listening socket is closed");
    socket_handle s = connect_loopback(second_port);
    check(s == invalid_socket_handle, "nothing listens on its port");
    if (s != invalid_socket_handle) close_socket(s);
    stop_web_server(second);

    stop_web_server(hub);
    std::printf(failures == 0 ? "probe: all ok\n" : "probe: %d failed\n", failures);
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
