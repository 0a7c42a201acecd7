// One request per connection over a real loopback socket: status, headers,
// body, and the server closing the connection after the answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/http.h"
#include "web/server.h"
#include "web/stream.h"
#include "web/tablet_page.h"
#include "web_test_support.h"

namespace {

// Built from pointer and size, so the page is compared to its last byte even if it holds zero
// bytes.
const std::string page(reinterpret_cast<const char*>(tablet_page_bytes), tablet_page_size);
const std::string not_found = expected_answer("404 Not Found", "text/plain", "not found");
// This is the state while nothing has been published to the hub. A publish_state call added to
// this fixture would break the cases that expect it.
const std::string state_before = expected_answer("200 OK", "application/json", "{}");

struct RequestCase {
    const char* name;
    std::vector<std::string> segments;
    std::string expected;
};

// All tests of this fixture share one server, started once before the first of them and not
// stopped by the fixture. Each test checks the port itself, so a failed start is reported there
// and not as a connection error.
class Requests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        port = start_on_free_port(lasting_server(), lasting_hub());
    }
    static int32_t port;
};
int32_t Requests::port = -1;

TEST_F(Requests, AnswersEachRequestWholeAndCloses) {
    ASSERT_GT(port, 0);
    // Fills the request to exactly the limit: "GET /state?" has 11 characters, which leaves 4,095
    // - 11 = 4,084 letters. "GET /nothing?" is two characters longer, so its case drops two
    // letters to reach the same total.
    const std::string long_query(request_limit - std::string("GET /state?").size(), 'a');
    const std::vector<RequestCase> cases = {
        {"page with a query", {"GET /?x=1 HTTP/1.1\r\nHost: tablet\r\n\r\n"},
         expected_answer("200 OK", "text/html; charset=utf-8", page)},
        {"state", {"GET /state HTTP/1.1\r\n\r\n"}, state_before},
        {"command", {"GET /cmd?c=hello HTTP/1.1\r\n\r\n"}, expected_answer("200 OK", "text/plain", "ok")},
        {"post", {"POST /cmd?c=rec HTTP/1.1\r\nContent-Length: 0\r\n\r\n"}, not_found},
        {"lower-case method", {"get /state HTTP/1.1\r\n\r\n"}, not_found},
        {"head", {"HEAD / HTTP/1.1\r\n\r\n"}, not_found},
        {"upper-case path", {"GET /STATE HTTP/1.1\r\n\r\n"}, not_found},
        {"trailing slash", {"GET /state/ HTTP/1.1\r\n\r\n"}, not_found},
        {"unknown path", {"GET /favicon.ico HTTP/1.1\r\n\r\n"}, not_found},
        {"no version", {"GET /state\r\n\r\n"}, not_found},
        {"split over segments", {"GE", "T /sta", "te HTTP/1.1\r\nHost: x", "\r\n\r\n"},
         state_before},
        {"blank line split", {"GET /state HTTP/1.1\r\n\r", "\n"}, state_before},
        // No blank line: the server answers from the first 4,095 bytes and
        // does not wait for more.
        {"4,095 bytes without a blank line", {"GET /state?" + long_query}, state_before},
        {"4,095 bytes, unknown path", {"GET /nothing?" + long_query.substr(2)}, not_found},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // exchange reads until the server closes: a server that kept the
        // connection open would hang here.
        EXPECT_EQ(exchange(port, c.segments), c.expected);
    }
}

TEST_F(Requests, StreamWithQueryOpensTheStream) {
    ASSERT_GT(port, 0);
    socket_handle s = connect_loopback(port);
    ASSERT_NE(s, invalid_socket_handle);
    std::string request = "GET /stream?1718000000000 HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(send_all(s, request.data(), request.size()));
    // Only the header is read, by its exact size, because the stream that follows does not end by
    // itself and reading to the end would never return.
    EXPECT_EQ(receive_exactly(s, stream_response_header_size),
              std::string(stream_response_header));
    close_socket(s);
}

// Only the sending direction is shut, so the server sees the end of an empty request but can still
// deliver its answer. A silent client that keeps its sending side open is a different case: it
// gets no answer and is closed after the time limit.
TEST_F(Requests, ClientThatSendsNothingGetsNotFound) {
    ASSERT_GT(port, 0);
    socket_handle s = connect_loopback(port);
    ASSERT_NE(s, invalid_socket_handle);
    shutdown_send(s);
    EXPECT_EQ(receive_all(s), not_found);
    close_socket(s);
}

TEST_F(Requests, ClientThatClosesAtOnceDoesNotHurtTheServer) {
    ASSERT_GT(port, 0);
    // The 404 goes to a closed peer; a send there must not end the process.
    for (int i = 0; i < 20; ++i) {
        // Whether the close arrives before the server's send is a matter of timing, so the attempt
        // is repeated. On POSIX systems such a send can raise SIGPIPE, which by default ends the
        // process; the request after the loop shows that the server still answers.
        socket_handle s = connect_loopback(port);
        ASSERT_NE(s, invalid_socket_handle);
        close_socket(s);
    }
    EXPECT_EQ(exchange(port, {"GET /state HTTP/1.1\r\n\r\n"}), state_before);
}

TEST(RequestLine, TargetAndPath) {
    struct Case {
        const char* text;
        const char* target;
        const char* path;
    };
    // The target is what stands between the first space and the next one, or the end of the text,
    // so an unfinished line still has a target while two spaces in a row give an empty one. The
    // path stops at the first "?": "/a?b?c" gives "/a". Any method but "GET" yields nothing.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", "/", "/"},
        {"GET /?x=1 HTTP/1.1", "/?x=1", "/"},
        {"GET /cmd?c=rec&x=1 HTTP/1.1", "/cmd?c=rec&x=1", "/cmd"},
        {"GET /state", "/state", "/state"},
        {"GET ", "", ""},
        {"GET", "", ""},
        {"GET  /state HTTP/1.1", "", ""},
        {"", "", ""},
        {"PUT / HTTP/1.1", "", ""},
        {"GET /a?b?c d", "/a?b?c", "/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string target = request_target(c.text);
        EXPECT_EQ(target, c.target);
        EXPECT_EQ(request_path(target), c.path);
    }
}

}  // namespace
