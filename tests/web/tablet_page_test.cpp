// Which page "/" answers: the full tablet page, or with a control key and
// without the right one in the query, the visitors' page that has no
// controls; over a real loopback socket.
#include <gtest/gtest.h>

#include <string>

#include "web/server.h"
#include "web/tablet_page.h"
#include "web_test_support.h"

namespace {

// Built with the stated size, so a zero byte in the page would not cut the text short.
const std::string full_page(reinterpret_cast<const char*>(tablet_page_bytes), tablet_page_size);

// An answer without a blank line after its headers gives an empty body.
std::string body_of(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// Derived from the full page by changing only the body's mark, so the two expected pages agree
// everywhere else. Without the mark the page comes back unchanged, and the test stops at its first
// assertion.
std::string visitor_page() {
    std::string page = full_page;
    const std::string control = "<body data-page=\"control\">";
    const std::size_t at = page.find(control);
    EXPECT_NE(at, std::string::npos) << "the page's mark is gone";
    if (at != std::string::npos) page.replace(at, control.size(), "<body data-page=\"view\">");
    return page;
}

TEST(TabletPage, TheControlKeyDecidesWhichPage) {
    const std::string visitors = visitor_page();
    ASSERT_NE(visitors, full_page);
    // abc124 has the right length but a wrong end, and abc1234 begins with the right key: a
    // comparison by length or by prefix alone would let one of them through.
    const struct {
        const char* name;
        bool key_required;
        std::string target;
        bool full;
    } cases[] = {
        {"no key in this run", false, "/", true},
        {"no key in this run, any query", false, "/?k=zz", true},
        {"key, none given", true, "/", false},
        {"key, empty", true, "/?k=", false},
        {"key, wrong", true, "/?k=abc124", false},
        {"key, one longer", true, "/?k=abc1234", false},
        {"key, right", true, "/?k=abc123", true},
        {"key, right after another parameter", true, "/?x=1&k=abc123", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebServer& server = lasting_server();
        // Set before the start, so that the server's threads find the key settings in place.
        server.control_key.required = c.key_required;
        server.control_key.key = "abc123";
        const int32_t port = start_on_free_port(server, lasting_hub());
        ASSERT_GT(port, 0);
        const std::string answer = exchange(port, {"GET " + c.target + " HTTP/1.1\r\n\r\n"});
        stop_web_server(server);
        const std::string body = body_of(answer);
        // The visitors' page is a normal 200 answer too, not a refusal.
        EXPECT_EQ(answer.compare(0, 15, "HTTP/1.1 200 OK"), 0);
        EXPECT_NE(answer.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
                  std::string::npos);
        EXPECT_EQ(body, c.full ? full_page : visitors);
    }
}

}  // namespace
