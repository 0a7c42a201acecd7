/*
 * Runs lists of arguments through the command-line parser and compares the settings, the run-log
 * notes and the start request with expected values. The tables share one helper, which puts a
 * program name in front and begins with default settings, so no row depends on an earlier one. Two
 * tests look at the converted and clamped settings, two at the parsed result, which the helper
 * hands back only on request.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

struct OptionCase {
    const char* name;
    std::vector<const char*> args;
    bool fullscreen;
    uint32_t shutter;
    double record_seconds;
    int32_t port;
    double run_seconds;
};

// The parser gets the true count, program name included, and must stop there: unlike main's argv,
// this vector has no null pointer behind the last argument.
Settings parse(const std::vector<const char*>& args, ParsedOptions* parsed = nullptr) {
    std::vector<const char*> argv{"slateview"};
    argv.insert(argv.end(), args.begin(), args.end());
    Settings settings;
    ParsedOptions result = parse_options(settings, static_cast<int>(argv.size()), argv.data());
    if (parsed != nullptr) *parsed = result;
    return settings;
}

// An option that needs a value takes the next argument, so "--port --fullscreen" reads port 0 and
// leaves fullscreen off. With nothing behind it, it goes back to its default even after a good
// value: "--port 9000 --port" gives 8080. Numbers are read as a decimal prefix, so "0x10" is 0 and
// "3e" is 3. Beyond the range, the clip length is clamped to 0.1 .. 5.0, a port stops at
// 2147483647, but a shutter of -1 wraps to 4294967295.
const OptionCase option_cases[] = {
    {"defaults", {}, false, 1000, 1.0, 8080, 0.0},
    {"fullscreen", {"--fullscreen"}, true, 1000, 1.0, 8080, 0.0},
    {"record clamped high", {"--record-seconds", "10"}, false, 1000, 5.0, 8080, 0.0},
    {"record clamped zero", {"--record-seconds", "0"}, false, 1000, 0.1, 8080, 0.0},
    {"record clamped negative", {"--record-seconds", "-2"}, false, 1000, 0.1, 8080, 0.0},
    {"record quarter", {"--record-seconds", "0.25"}, false, 1000, 0.25, 8080, 0.0},
    {"shutter truncated", {"--shutter", "2000.9"}, false, 2000, 1.0, 8080, 0.0},
    {"shutter negative wraps", {"--shutter", "-1"}, false, 4294967295u, 1.0, 8080, 0.0},
    {"port truncated", {"--port", "8081.7"}, false, 1000, 1.0, 8081, 0.0},
    {"port exponent", {"--port", "1e4"}, false, 1000, 1.0, 10000, 0.0},
    {"port huge saturates", {"--port", "1e30"}, false, 1000, 1.0, 2147483647, 0.0},
    {"port last after value", {"--port", "9000", "--port"}, false, 1000, 1.0, 8080, 0.0},
    {"shutter last", {"--shutter", "50", "--shutter"}, false, 1000, 1.0, 8080, 0.0},
    {"record last", {"--record-seconds", "3", "--record-seconds"}, false, 1000, 1.0, 8080, 0.0},
    {"run last", {"--run-seconds", "3", "--run-seconds"}, false, 1000, 1.0, 8080, 0.0},
    {"value is next option", {"--port", "--fullscreen"}, false, 1000, 1.0, 0, 0.0},
    {"equals form skipped", {"--port=9000"}, false, 1000, 1.0, 8080, 0.0},
    {"short form skipped", {"-p", "9000"}, false, 1000, 1.0, 8080, 0.0},
    {"repeated takes last", {"--port", "1", "--port", "2"}, false, 1000, 1.0, 2, 0.0},
    {"run seconds unchanged", {"--run-seconds", "-5"}, false, 1000, 1.0, 8080, -5.0},
    {"not a number reads 0", {"--shutter", "fast"}, false, 0, 1.0, 8080, 0.0},
    {"leading space and suffix", {"--run-seconds", "  2.5s"}, false, 1000, 1.0, 8080, 2.5},
    {"hex and inf are not decimal", {"--port", "0x10", "--shutter", "inf"}, false, 0, 1.0, 0, 0.0},
    {"dangling exponent ignored", {"--run-seconds", "3e"}, false, 1000, 1.0, 8080, 3.0},
    {"case-sensitive names", {"--Port", "9000", "--FULLSCREEN"}, false, 1000, 1.0, 8080, 0.0},
};

TEST(Options, TableOfCommandLines) {
    for (const OptionCase& c : option_cases) {
        SCOPED_TRACE(c.name);
        Settings s = parse(c.args);
        EXPECT_EQ(s.fullscreen, c.fullscreen);
        EXPECT_EQ(s.shutter, c.shutter);
        EXPECT_DOUBLE_EQ(s.record_seconds, c.record_seconds);
        EXPECT_EQ(s.port, c.port);
        EXPECT_DOUBLE_EQ(s.run_seconds, c.run_seconds);
        // No row gives a gain, so the default must survive all the other options.
        EXPECT_DOUBLE_EQ(s.gain, 1.5);
    }
}

}  // namespace

namespace {

// The pre-trigger is clamped to 0 .. the final clip length, whichever option
// comes first; a missing or malformed value reads 0.
TEST(Options, PreSecondsClampedToTheClip) {
    struct PreCase {
        std::vector<const char*> args;
        double pre_seconds;
    };
    // The limit is the clip length after the whole line is read: a 3 in front of "--record-seconds
    // 2" ends at 2.0, where a clamp at the moment of reading would have used the default length
    // and given 1.0.
    const PreCase cases[] = {
        {{}, 0.0},
        {{"--pre-seconds", "0.5"}, 0.5},
        {{"--record-seconds", "1", "--pre-seconds", "1"}, 1.0},
        {{"--pre-seconds", "3", "--record-seconds", "2"}, 2.0},
        {{"--pre-seconds", "3"}, 1.0},
        {{"--record-seconds", "0.1", "--pre-seconds", "0.05"}, 0.05},
        {{"--pre-seconds", "-1"}, 0.0},
        {{"--pre-seconds", "soon"}, 0.0},
        {{"--pre-seconds", "0.5", "--pre-seconds"}, 0.0},
    };
    for (const PreCase& c : cases) {
        Settings s = parse(c.args);
        // back() on an empty vector is undefined, and the first row has no arguments.
        EXPECT_DOUBLE_EQ(s.pre_seconds, c.pre_seconds) << (c.args.empty() ? "" : c.args.back());
        EXPECT_EQ(s.port, 8080);
    }
}

}  // namespace

namespace {

// What the run log says about the command line: one line per ignored
// argument and per value not taken as given; nothing for values taken as
// they are (truncation to a whole number is the conversion itself).
TEST(Options, NotesForTheRunLog) {
    struct NoteCase {
        std::vector<const char*> args;
        std::vector<std::string> notes;
    };
    // Ignored arguments are noted in the order given. A changed value is shown as finally used,
    // with one decimal for the clip length and two for the pre-trigger; a pre-trigger of -1 that a
    // later 0.5 replaces leaves no note. Trailing space is accepted in silence, a suffix is not:
    // "3 " gives nothing, while "  2.5s" is reported with its own two spaces after the separating
    // one.
    const NoteCase cases[] = {
        {{}, {}},
        {{"--record-second", "2"}, {"option ignored: --record-second", "option ignored: 2"}},
        {{"-p", "9000", "--port=9000", "--Port"},
         {"option ignored: -p", "option ignored: 9000", "option ignored: --port=9000",
          "option ignored: --Port"}},
        {{"--record-seconds", "10"}, {"--record-seconds 10 taken as 5.0"}},
        {{"--record-seconds", "0"}, {"--record-seconds 0 taken as 0.1"}},
        {{"--record-seconds", "2.5", "--shutter", "2000.9", "--port", "8081.7", "--port", "1e4"}, {}},
        {{"--record-seconds", "two"}, {"--record-seconds two taken as 0.1"}},
        {{"--port", "abc"}, {"--port abc taken as 0"}},
        {{"--port", "--fullscreen"}, {"--port --fullscreen taken as 0"}},
        {{"--port", "1e30"}, {"--port 1e30 taken as 2147483647"}},
        {{"--port", "9000", "--port"}, {"--port (no value) taken as 8080"}},
        {{"--record-seconds"}, {"--record-seconds (no value) taken as 1.0"}},
        {{"--shutter", "fast"}, {"--shutter fast taken as 0"}},
        {{"--run-seconds", "  2.5s"}, {"--run-seconds   2.5s taken as 2.5"}},
        {{"--run-seconds", "3 "}, {}},
        {{"--pre-seconds", "3"}, {"--pre-seconds 3 taken as 1.00"}},
        {{"--pre-seconds", "3", "--record-seconds", "2"}, {"--pre-seconds 3 taken as 2.00"}},
        {{"--pre-seconds", "soon"}, {"--pre-seconds soon taken as 0.00"}},
        {{"--pre-seconds", "-1", "--pre-seconds", "0.5"}, {}},
        {{"--pre-seconds"}, {"--pre-seconds (no value) taken as 0.00"}},
    };
    for (const NoteCase& c : cases) {
        ParsedOptions parsed;
        parse(c.args, &parsed);
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        EXPECT_EQ(parsed.notes, c.notes) << line;
        // Ignored or malformed arguments must not turn a normal start into another request.
        EXPECT_EQ(parsed.request, StartRequest::run) << line;
    }
}

TEST(Options, HelpAndVersionRequests) {
    struct RequestCase {
        std::vector<const char*> args;
        StartRequest request;
    };
    // Help wins over version even when it comes later: "--version --port 1 -h" asks for help.
    // Spellings must match exactly, so -help and -v ask for nothing.
    const RequestCase cases[] = {
        {{"--help"}, StartRequest::help},
        {{"-h"}, StartRequest::help},
        {{"--version"}, StartRequest::version},
        {{"--version", "--port", "1", "-h"}, StartRequest::help},
        {{"--fullscreen", "--version"}, StartRequest::version},
        // A value is the next argument, whatever it looks like.
        {{"--port", "--help"}, StartRequest::run},
        {{"-help", "--HELP", "-v"}, StartRequest::run},
    };
    for (const RequestCase& c : cases) {
        ParsedOptions parsed;
        parse(c.args, &parsed);
        EXPECT_EQ(parsed.request, c.request) << c.args.front();
    }
}

}  // namespace
