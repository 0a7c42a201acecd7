// "/cmd" with a control key: the key in the query, compared in constant time;
// without the right key "403 Forbidden" and nothing queued.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/command.h"
#include "web/server.h"
#include "web_test_support.h"

namespace {

const std::string forbidden_answer = expected_answer("403 Forbidden", "text/plain", "forbidden");
const std::string ok_answer = expected_answer("200 OK", "text/plain", "ok");
const std::string bad_answer = expected_answer("400 Bad Request", "text/plain", "bad command");

TEST(ControlKey, OnlyTheRightKeyQueues) {
    WebHub& hub = lasting_hub();
    WebServer& server = lasting_server();
    // The key settings are made before the server starts, so no connection thread can be reading
    // them while they change.
    server.control_key.required = true;
    server.control_key.key = new_control_key();
    // This has to hold before wrong[23] is touched below; a shorter key would make that index
    // invalid.
    ASSERT_EQ(server.control_key.key.size(), 24u);
    const std::string key = server.control_key.key;
    std::string wrong = key;
    // Only the last character differs, and it does so whatever the key ends in: "0" becomes "1",
    // anything else becomes "0". A comparison that stopped early would let this key through.
    wrong[23] = wrong[23] == '0' ? '1' : '0';
    const int32_t port = start_on_free_port(server, hub);
    ASSERT_GT(port, 0);
    // The key's parameter name must match whole, so "xk=" does not count as "k=", whereas the
    // token's "c=" is found anywhere. With the key last, the token becomes "rec&k=" and the key,
    // which its "&" and "=" make invalid.
    const struct {
        const char* name;
        std::string target;
        bool accepted;
    } cases[] = {
        {"no key", "/cmd?c=rec", false},
        {"empty key", "/cmd?k=&c=rec", false},
        {"wrong key", "/cmd?k=" + wrong + "&c=rec", false},
        {"key one shorter", "/cmd?k=" + key.substr(0, 23) + "&c=rec", false},
        {"key one longer", "/cmd?k=" + key + "0&c=rec", false},
        {"key as a prefix of another parameter", "/cmd?xk=" + key + "&c=rec", false},
        {"upper case key", "/cmd?k=" + std::string(24, 'A') + "&c=rec", false},
        {"right key", "/cmd?k=" + key + "&c=rec", true},
        {"right key after the token", "/cmd?c=rec&k=" + key, false},  // the token takes the rest
        {"right key, bad token", "/cmd?k=" + key + "&c=REC", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = exchange(port, {"GET " + c.target + " HTTP/1.1\r\n\r\n"});
        std::vector<std::string> pending;
        take_web_commands(hub, pending);
        if (c.accepted) {
            EXPECT_EQ(reply, ok_answer);
            EXPECT_EQ(pending, std::vector<std::string>{"rec"});
        } else {
            // Refusals come in two kinds, 403 for the key and 400 for a bad token behind the right
            // key, so this table only asks that the answer is not "ok". MatchAndQuery checks which
            // of them is sent.
            EXPECT_NE(reply, ok_answer);
            EXPECT_TRUE(pending.empty());
        }
    }
    EXPECT_EQ(exchange(port, {"GET /cmd?c=rec HTTP/1.1\r\n\r\n"}), forbidden_answer);
    // The other routes stay open.
    EXPECT_EQ(exchange(port, {"GET /state HTTP/1.1\r\n\r\n"}).compare(0, 15, "HTTP/1.1 200 OK"), 0);
    stop_web_server(server);
}

// With an empty stored key, the empty value of "k=" would pass a plain comparison for equality. A
// required key that is empty must therefore refuse every command rather than match.
TEST(ControlKey, NoRandomKeyMeansNoCommands) {
    WebServer& server = lasting_server();
    server.control_key.required = true;  // the random source failed: the key stays empty
    const int32_t port = start_on_free_port(server, lasting_hub());
    ASSERT_GT(port, 0);
    EXPECT_EQ(exchange(port, {"GET /cmd?k=&c=rec HTTP/1.1\r\n\r\n"}), forbidden_answer);
    EXPECT_EQ(exchange(port, {"GET /cmd?c=rec HTTP/1.1\r\n\r\n"}), forbidden_answer);
    stop_web_server(server);
}

// A fixed key lets the near misses be written out: one character changed, one missing, one too
// many. The key is judged before the token, so "/cmd", which has neither, is answered 403 and not
// 400.
TEST(ControlKey, MatchAndQuery) {
    WebServer& server = lasting_server();
    server.control_key.required = true;
    server.control_key.key = "abc123";
    const int32_t port = start_on_free_port(server, lasting_hub());
    ASSERT_GT(port, 0);
    const struct {
        std::string target;
        // The answers are held by reference; they refer to the constants at the top of the file,
        // which outlive the table.
        const std::string& answer;
    } cases[] = {
        {"/cmd?k=abc123&c=rec", ok_answer},
        {"/cmd?k=abc124&c=rec", forbidden_answer},
        {"/cmd?k=abc12&c=rec", forbidden_answer},
        {"/cmd?k=abc1234&c=rec", forbidden_answer},
        {std::string("/cmd?k=abc12\0&c=rec", 19), forbidden_answer},
        // The key is found after the token too; the token then takes it in.
        {"/cmd?c=rec&k=abc123", bad_answer},
        {"/cmd?kk=abc123&c=rec", forbidden_answer},
        {"/cmd", forbidden_answer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(exchange(port, {"GET " + c.target + " HTTP/1.1\r\n\r\n"}), c.answer);
    }
    stop_web_server(server);

    // Two empty keys would be equal, so this also fails if no key is produced at all. The
    // character check below could not notice that, since its loop would simply not run.
    EXPECT_NE(new_control_key(), new_control_key());
    for (char c : new_control_key()) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
}

}  // namespace
