// Helpers for the web tests: a server on a free loopback port and a tiny
// blocking HTTP client built on the platform socket layer.
#ifndef TESTS_WEB_WEB_TEST_SUPPORT_H
#define TESTS_WEB_WEB_TEST_SUPPORT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "web/hub.h"
#include "web/server.h"

// A hub and a server that are never destroyed: detached connection threads
// may still use them after a test ends, as they may in the program.
WebHub& lasting_hub();
WebServer& lasting_server();

// A port that was free a moment ago (bound to port 0 and released).
int32_t free_port();

// Starts the server on a free port, answering from hub; the port, or -1
// after several tries.
int32_t start_on_free_port(WebServer& server, WebHub& hub);

// Sends each segment in turn (pausing between them) and reads until the
// server closes the connection.
std::string exchange(int32_t port, const std::vector<std::string>& segments);

// Sends the request and reads until the server closes the connection, but
// gives up when nothing arrives for timeout_ms: then "(no answer)".
std::string exchange_within(int32_t port, const std::string& request, int timeout_ms);

// A small answer as the server writes it: the status line, the type, the
// length, no caching, and the connection closed after the body.
std::string expected_answer(const std::string& status, const std::string& type, const std::string& body);

// Reads exactly size bytes; fewer when the connection ends first.
std::string receive_exactly(socket_handle s, std::size_t size);

// Reads until the peer closes.
std::string receive_all(socket_handle s);

// Waits (up to seconds, by default 120 s: a loaded machine is slow, never
// this slow) until ready() holds; true when it did.
bool wait_until(const std::function<bool()>& ready, double seconds = 120.0);

// The console from now on: stdout goes to a temporary file of the test's
// own until the capture ends, and text() reads what was written so far, so
// that a test can wait for a line another thread has yet to write.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    std::string text() const;

private:
    std::string path_;
    int saved_stdout_ = -1;
};

#endif
