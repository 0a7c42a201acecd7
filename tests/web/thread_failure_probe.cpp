// Run as a user id of its own with a limit of five threads (see
// CMakeLists.txt): the main thread and the workers fit, a stream viewer's
// thread does not. The server must refuse that viewer and
// go on answering short requests, and a second server must report that its
// threads cannot start.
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
    static_assert(worker_count + 1 == 5, "the thread limit in CMakeLists.txt");
    WebServer& server = lasting_server();
    int32_t port = start_on_free_port(server, lasting_hub());
    check(port > 0, "the server starts with its threads");

    for (int i = 0; i < 2; ++i) {
        // No thread for a viewer: the connection is closed unanswered.
        check(exchange(port, {"GET /stream HTTP/1.1\r\n\r\n"}).empty(),
              "an unanswered viewer is closed");
        check(exchange(port, {"GET /state HTTP/1.1\r\n\r\n"}).find("200 OK") != std::string::npos,
              "short requests are still answered");
    }

    WebServer& second = lasting_server();
    int32_t second_port = free_port();
    check(!start_web_server(second, lasting_hub(), second_port), "a server without threads fails");
    check(second.listen_socket == invalid_socket_handle, "its listening socket is closed");
    socket_handle s = connect_loopback(second_port);
    check(s == invalid_socket_handle, "nothing listens on its port");
    if (s != invalid_socket_handle) close_socket(s);
    stop_web_server(second);

    stop_web_server(server);
    std::printf(failures == 0 ? "probe: all ok\n" : "probe: %d failed\n", failures);
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
