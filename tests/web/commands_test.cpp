// "/cmd": which targets queue a token, over a real socket, and the order in
// which the control loop receives the queued tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/command.h"
#include "web/server.h"
#include "web_test_support.h"

namespace {

// Replies are compared with these as whole strings, so a changed status line or header fails the
// tests just as a changed body does.
const std::string ok_answer = expected_answer("200 OK", "text/plain", "ok");
const std::string bad_answer = expected_answer("400 Bad Request", "text/plain", "bad command");

// An empty queued value can stand for a refusal because an empty token is itself refused, so no
// accepted case ever needs it.
struct TokenCase {
    const char* name;
    std::string target;
    std::string queued;  // empty: refused
};

const std::vector<TokenCase>& token_cases() {
    // The token is everything from the first "c=" to the end of the target, whatever stands around
    // it. So "/cmd?c=rec&x=1" yields "rec&x=1", refused for its "&"; "/cmd?abc=rec" matches the
    // "c=" inside "abc=" and yields "rec"; "/cmd?c=c=rec" yields "c=rec", refused for its "=". The
    // runs of 31 and 32 letters lie on either side of the length limit.
    static const std::vector<TokenCase> cases = {
        {"no query", "/cmd", ""},
        {"empty token", "/cmd?c=", ""},
        {"no c=", "/cmd?x=1", ""},
        {"31 letters", "/cmd?c=" + std::string(31, 'a'), std::string(31, 'a')},
        {"32 letters", "/cmd?c=" + std::string(32, 'a'), ""},
        {"other parameter after", "/cmd?c=rec&x=1", ""},
        {"other parameter before", "/cmd?x=1&c=rec", "rec"},
        {"parameter ending in c", "/cmd?abc=rec", "rec"},
        {"upper case", "/cmd?c=REC", ""},
        {"minus", "/cmd?c=s-1", ""},
        {"percent", "/cmd?c=re%63", ""},
        {"plus", "/cmd?c=re+c", ""},
        {"seek with digits", "/cmd?c=seek500", "seek500"},
        {"well formed, no command", "/cmd?c=hello", "hello"},
        {"digits only", "/cmd?c=0", "0"},
        {"first c= wins", "/cmd?c=c=rec", ""},
    };
    return cases;
}

TEST(CommandToken, CheckAndQueueOverSocket) {
    WebHub& hub = lasting_hub();
    WebServer& server = lasting_server();
    int32_t port = start_on_free_port(server, hub);
    ASSERT_GT(port, 0);
    for (const TokenCase& c : token_cases()) {
        SCOPED_TRACE(c.name);
        std::string reply = exchange(port, {"GET " + c.target + " HTTP/1.1\r\n\r\n"});
        std::vector<std::string> pending;
        // The queue is drained after refused requests too: a token queued despite a 400 shows up
        // here, in its own case, instead of spilling into the next one.
        take_web_commands(hub, pending);
        if (c.queued.empty()) {
            EXPECT_EQ(reply, bad_answer);
            EXPECT_TRUE(pending.empty());
        } else {
            EXPECT_EQ(reply, ok_answer);
            EXPECT_EQ(pending, std::vector<std::string>{c.queued});
        }
    }
    stop_web_server(server);
}

TEST(CommandToken, ValidityTable) {
    struct Case {
        std::string token;
        bool valid;
    };
    // "/" and ":" are the neighbours of the digits in ASCII, "`" and "{" those of the lower-case
    // letters, so a range check that is off by one fails here. The explicit length 4 keeps the
    // zero byte inside the token; read as a C string it would shrink to "re", which is valid.
    const Case cases[] = {
        {"", false},          {"a", true},         {"rec", true},
        {"s1", true},         {"seek", true},      {"z9", true},
        {"Rec", false},       {"rec ", false},     {std::string("re\0c", 4), false},
        {"\xc3\xa9", false},  {"/", false},        {":", false},
        {"`", false},         {"{", false},        {std::string(31, '9'), true},
        {std::string(32, '9'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(valid_command_token(c.token), c.valid);
    }
    // The function is given targets of any shape: one too short to hold "c=", one with nothing
    // after it, and one without a path.
    EXPECT_EQ(command_token_of_target("c"), "");
    EXPECT_EQ(command_token_of_target("c="), "");
    EXPECT_EQ(command_token_of_target("?c=a"), "a");
}

TEST(CommandQueue, TabletTokensFollowTheKeyTokenInArrivalOrder) {
    WebHub& hub = lasting_hub();
    WebServer& server = lasting_server();
    int32_t port = start_on_free_port(server, hub);
    ASSERT_GT(port, 0);
    // Each exchange has its answer before the next request goes out, so the order of arrival is
    // fixed however many workers serve the requests.
    for (const char* token : {"s4", "left", "seek250", "live"}) {
        ASSERT_EQ(exchange(port, {std::string("GET /cmd?c=") + token + " HTTP/1.1\r\n\r\n"}),
                  ok_answer);
    }
    std::vector<std::string> pending{"toggle"};  // this iteration's key
    // Tokens are appended to what the vector already holds, which is how the key's token stays in
    // front of the tablet's.
    take_web_commands(hub, pending);
    EXPECT_EQ(pending, (std::vector<std::string>{"toggle", "s4", "left", "seek250", "live"}));
    take_web_commands(hub, pending);
    EXPECT_EQ(pending.size(), 5u);  // the queue was emptied
    stop_web_server(server);
}

// The hub's clock, set by the test: tokens queued more than 2 s after their
// request arrived are dropped and counted; the wait for the loop, however
// long a busy machine makes it, does not count.
double fake_now = 0.0;
// The hub calls this in place of its own clock, so the test moves time by assigning fake_now and
// never has to sleep.
double fake_clock() { return fake_now; }

// Lateness is the time of queueing minus the time of arrival, and the limit itself is still
// accepted: "live" has 10 - 7.99 = 2.01 s and is dropped, "s2" has 10 - 8 = 2.0 s and stays. No
// server runs here; queue_command is called directly so that both times can be chosen.
TEST(CommandQueue, TokensQueuedMoreThanTwoSecondsLateAreDroppedAndCounted) {
    WebHub& hub = lasting_hub();
    hub.clock = fake_clock;
    struct Queued {
        const char* token;
        double arrived, queued;
    };
    // Late by 10, 2.01, 2.0 and 0 s; all taken at 20 s, 10 s or more after
    // they were queued.
    const Queued queued[] = {{"rec", 0.0, 10.0}, {"live", 7.99, 10.0}, {"s2", 8.0, 10.0}, {"left", 10.0, 10.0}};
    for (const Queued& q : queued) {
        // The clock must be set before the call, because the time of queueing comes from it and
        // not from an argument. A late token is still accepted with true; it goes missing only
        // when the queue is taken.
        fake_now = q.queued;
        ASSERT_TRUE(queue_command(hub, q.token, q.arrived));
    }
    fake_now = 20.0;
    std::vector<std::string> pending;
    testing::internal::CaptureStdout();
    take_web_commands(hub, pending);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pending, (std::vector<std::string>{"s2", "left"}));
    EXPECT_NE(log.find("web: dropped commands older than 2 s: 2 (2 in all)"), std::string::npos)
        << log;

    // Nothing late: nothing logged. Then one more late one: the count goes on.
    pending.clear();
    // The clock still stands at 20, so this token is 0 s late. It stays in pending through the
    // next take, which is why the last comparison finds "toggle" although "s5", 23 - 20 = 3 s
    // late, is dropped.
    ASSERT_TRUE(queue_command(hub, "toggle", 20.0));
    testing::internal::CaptureStdout();
    take_web_commands(hub, pending);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    fake_now = 23.0;
    ASSERT_TRUE(queue_command(hub, "s5", 20.0));
    testing::internal::CaptureStdout();
    take_web_commands(hub, pending);
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pending, std::vector<std::string>{"toggle"});
    // The first number covers this take alone, the second runs on over the life of the hub: 2 + 1
    // = 3.
    EXPECT_NE(log.find("web: dropped commands older than 2 s: 1 (3 in all)"), std::string::npos)
        << log;
}

}  // namespace
