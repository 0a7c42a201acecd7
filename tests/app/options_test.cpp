/*
 * Runs made-up command lines through parse_options and compares the outcome with tables of
 * expected settings, run-log notes and start requests. The tests share the helper parse(), which
 * puts a program name in front of the arguments and starts from a fresh Settings, so no row sees
 * what an earlier one set. Most rows probe an edge: a missing value, a malformed one, one out of
 * range, or an option given twice. The expected defaults and note texts are written out literally,
 * so changing either in the program means changing the rows too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

// Rows fill these fields by position. Swapping two fields of the same type, such as the two
// doubles, would still compile and silently compare the wrong settings.
struct OptionCase {
    const char* name;
    std::vector<const char*> args;
    bool fullscreen;
    uint32_t shutter;
    double record_seconds;
    int32_t port;
    double run_seconds;
};

Settings parse(const std::vector<const char*>& args, ParsedOptions* parsed = nullptr) {
    // The program name takes the first place, as in main. The empty row of NotesForTheRunLog
    // expects no notes, so the parser must not count this entry as an ignored argument.
    std::vector<const char*> argv{"slateview"};
    argv.insert(argv.end(), args.begin(), args.end());
    Settings settings;
    // The count includes the program name. Unlike the array main receives, this one has no null
    // pointer after the last entry, so the parser has to stop by the count.
    ParsedOptions result = parse_options(settings, static_cast<int>(argv.size()), argv.data());
    if (parsed != nullptr) *parsed = result;
    return settings;
}

// An option takes the next argument as its value whatever it looks like: "--port --fullscreen"
// gives port 0 and leaves fullscreen off. An option in last place has no value and goes back to
// its default, even after a good one: "--port 9000 --port" gives 8080, not 9000. The clip length
// is held within 0.1 to 5.0, so 10 becomes 5.0 and -2 becomes 0.1. Whole numbers drop their
// fraction, 1e30 stops at the largest int32_t, and -1 for the unsigned shutter wraps to
// 4294967295.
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
        // EXPECT checks carry on after a failure, so the row's name has to be attached to each
        // message to tell the rows apart.
        SCOPED_TRACE(c.name);
        Settings s = parse(c.args);
        EXPECT_EQ(s.fullscreen, c.fullscreen);
        EXPECT_EQ(s.shutter, c.shutter);
        EXPECT_DOUBLE_EQ(s.record_seconds, c.record_seconds);
        EXPECT_EQ(s.port, c.port);
        EXPECT_DOUBLE_EQ(s.run_seconds, c.run_seconds);
        // No row sets the gain, so it must keep its default throughout, whatever else was parsed.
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
    // With "--pre-seconds 3 --record-seconds 2" the result is 2.0 although the clip length comes
    // second, so the limit can only be applied once all arguments are read. Alone, 3 is cut to the
    // default clip length of 1.0. In the last row the bare option drops the earlier 0.5 and gives
    // the default 0.0.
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
        // Calling back() on an empty vector is undefined, and the first row has no arguments,
        // hence the test for empty().
        EXPECT_DOUBLE_EQ(s.pre_seconds, c.pre_seconds) << (c.args.empty() ? "" : c.args.back());
        EXPECT_EQ(s.port, 8080);
    }
}

}  // namespace

namespace {

// A whole number of viewers, 0 or more; without a value the default.
TEST(Options, MaxViewers) {
    struct ViewersCase {
        std::vector<const char*> args;
        int32_t max_viewers;
    };
    // The fraction is cut, not rounded, so 2.9 gives 2. Zero is a valid limit, and -5 is raised to
    // it rather than replaced by the default 250.
    const ViewersCase cases[] = {
        {{}, 250},
        {{"--max-viewers", "3"}, 3},
        {{"--max-viewers", "2.9"}, 2},
        {{"--max-viewers", "0"}, 0},
        {{"--max-viewers", "-5"}, 0},
        {{"--max-viewers", "1e30"}, 2147483647},
        {{"--max-viewers", "10", "--max-viewers"}, 250},
    };
    for (const ViewersCase& c : cases) {
        Settings s = parse(c.args);
        EXPECT_EQ(s.max_viewers, c.max_viewers) << (c.args.empty() ? "" : c.args.back());
        EXPECT_EQ(s.port, 8080);
    }
}

// What the run log says about the command line: one line per ignored
// argument and per value not taken as given; nothing for values taken as
// they are (truncation to a whole number is the conversion itself).
TEST(Options, NotesForTheRunLog) {
    struct NoteCase {
        std::vector<const char*> args;
        // Compared as a whole vector, so the number of notes and their order, that of the
        // arguments, both count.
        std::vector<std::string> notes;
    };
    // A misspelt option does not claim the argument after it, so "--record-second 2" yields two
    // notes, one for the name and one for the 2. A trailing space in "3 " is accepted silently,
    // but the suffix in "2.5s" is reported. The clip length is printed with one decimal and the
    // pre-trigger with two. A pre-trigger of -1 followed by 0.5 leaves no note, since only the
    // last value is used.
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
        // Ignored or corrected arguments are only reported; they must not keep the program from
        // starting.
        EXPECT_EQ(parsed.request, StartRequest::run) << line;
    }
}

TEST(Options, HelpAndVersionRequests) {
    struct RequestCase {
        std::vector<const char*> args;
        StartRequest request;
    };
    // Help wins over version even when it comes later, and parsing continues past the first
    // request to find it. Names must match exactly, so "-help", "--HELP" and "-v" request nothing.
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
        // Safe without the empty() test used above only because each row here has at least one
        // argument.
        EXPECT_EQ(parsed.request, c.request) << c.args.front();
    }
}

}  // namespace

namespace {

// The hands-free options: accepted values, and malformed ones refused with
// one line each while the value before them stays.
TEST(Options, HandsFreeValuesAndRefusals) {
    struct AutoCase {
        const char* name;
        std::vector<const char*> args;
        uint32_t region[4];  // x, y, width, height; width 0: the whole picture
        int level, replays, replay_speed;
        double rearm_seconds;
        // Holds all the notes expected for the row, not just refusals: a bare last "--replays" is
        // reported as taken as its default.
        std::vector<const char*> refused;
    };
    // These options are stricter than the older numeric ones: "5x" and "1e1" are refused, where
    // --run-seconds accepts "2.5s" and --port accepts "1e4". A refusal keeps the value before it,
    // so "--replays 3 --replays -1" stays at 3, while a bare last option returns to the default,
    // so "--replays 7 --replays" gives 2. Each note ends with the value that remains in force,
    // such as "the region stays 1,2,3,4".
    const AutoCase cases[] = {
        {"defaults", {}, {0, 0, 0, 0}, 2, 2, 3, 3.0, {}},
        {"all set", {"--trigger-region", "10,20,300,200", "--trigger-level", "15", "--replays", "4",
                     "--replay-speed", "1", "--rearm-seconds", "0.5"},
         {10, 20, 300, 200}, 15, 4, 1, 0.5, {}},
        {"bounds", {"--trigger-level", "1", "--replays", "0", "--rearm-seconds", "0"},
         {0, 0, 0, 0}, 1, 0, 3, 0.0, {}},
        {"upper bounds", {"--trigger-level", "100", "--replays", "100", "--rearm-seconds", "60", "--replay-speed", "5"},
         {0, 0, 0, 0}, 100, 100, 5, 60.0, {}},
        {"region of three numbers", {"--trigger-region", "10,20,300"}, {0, 0, 0, 0}, 2, 2, 3, 3.0,
         {"option refused: --trigger-region 10,20,300 (expected X,Y,W,H in camera pixels, W and H at least 1); "
          "the whole picture is watched"}},
        {"region of five numbers", {"--trigger-region", "1,2,3,4,5"}, {0, 0, 0, 0}, 2, 2, 3, 3.0,
         {"option refused: --trigger-region 1,2,3,4,5 (expected X,Y,W,H in camera pixels, W and H at least 1); "
          "the whole picture is watched"}},
        {"region of zero width after a good one", {"--trigger-region", "1,2,3,4", "--trigger-region", "5,5,0,10"},
         {1, 2, 3, 4}, 2, 2, 3, 3.0,
         {"option refused: --trigger-region 5,5,0,10 (expected X,Y,W,H in camera pixels, W and H at least 1); "
          "the region stays 1,2,3,4"}},
        {"region negative and spaced", {"--trigger-region", "-1,0,5,5", "--trigger-region", "1, 2,3,4"},
         {0, 0, 0, 0}, 2, 2, 3, 3.0,
         {"option refused: --trigger-region -1,0,5,5 (expected X,Y,W,H in camera pixels, W and H at least 1); "
          "the whole picture is watched",
          "option refused: --trigger-region 1, 2,3,4 (expected X,Y,W,H in camera pixels, W and H at least 1); "
          "the whole picture is watched"}},
        {"level out of range", {"--trigger-level", "0", "--trigger-level", "101", "--trigger-level", "5x"},
         {0, 0, 0, 0}, 2, 2, 3, 3.0,
         {"option refused: --trigger-level 0 (expected a whole number from 1 to 100); the level stays 2",
          "option refused: --trigger-level 101 (expected a whole number from 1 to 100); the level stays 2",
          "option refused: --trigger-level 5x (expected a whole number from 1 to 100); the level stays 2"}},
        {"replays and speed malformed", {"--replays", "3", "--replays", "-1", "--replay-speed", "6"},
         {0, 0, 0, 0}, 2, 3, 3, 3.0,
         {"option refused: --replays -1 (expected a whole number from 0 to 100); replays stay 3",
          "option refused: --replay-speed 6 (expected 1 to 5, as the speed keys); the replay speed stays 3"}},
        {"re-arm out of range", {"--rearm-seconds", "61", "--rearm-seconds", "1e1", "--rearm-seconds", "soon"},
         {0, 0, 0, 0}, 2, 2, 3, 3.0,
         {"option refused: --rearm-seconds 61 (expected seconds from 0 to 60); re-arming stays after 3 s",
          "option refused: --rearm-seconds 1e1 (expected seconds from 0 to 60); re-arming stays after 3 s",
          "option refused: --rearm-seconds soon (expected seconds from 0 to 60); re-arming stays after 3 s"}},
        {"last argument falls back to the default", {"--replays", "7", "--replays"}, {0, 0, 0, 0}, 2, 2, 3, 3.0,
         {"--replays (no value) taken as 2"}},
        {"value that is an option is refused", {"--trigger-level", "--auto"}, {0, 0, 0, 0}, 2, 2, 3, 3.0,
         {"option refused: --trigger-level --auto (expected a whole number from 1 to 100); the level stays 2"}},
    };
    for (const AutoCase& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedOptions parsed;
        Settings s = parse(c.args, &parsed);
        const AutoSettings& a = s.auto_mode;
        EXPECT_EQ(a.region_x, c.region[0]);
        EXPECT_EQ(a.region_y, c.region[1]);
        EXPECT_EQ(a.region_width, c.region[2]);
        EXPECT_EQ(a.region_height, c.region[3]);
        EXPECT_EQ(a.level, c.level);
        EXPECT_EQ(a.replays, c.replays);
        EXPECT_EQ(a.replay_speed, c.replay_speed);
        EXPECT_DOUBLE_EQ(a.rearm_seconds, c.rearm_seconds);
        EXPECT_EQ(parsed.notes, std::vector<std::string>(c.refused.begin(), c.refused.end()));
        // The last row passes "--auto" as the value of --trigger-level, so it is used up there and
        // must not arm anything.
        EXPECT_FALSE(a.start_armed);
        EXPECT_EQ(s.port, 8080);
    }
}

// --auto arms from the start; automatic clips keep 0.2 s before the change
// unless --pre-seconds says otherwise (clamped like it); manual ones keep
// --pre-seconds.
TEST(Options, AutoModeAndItsPreTrigger) {
    struct PreCase {
        std::vector<const char*> args;
        bool armed, save;
        double pre_seconds, auto_pre_seconds;
    };
    // The automatic pre-trigger follows --pre-seconds whenever that is given, even as 0: the row
    // with "--pre-seconds 0" expects 0.0, not 0.2, so an explicit zero must be told apart from an
    // absent option. The 0.2 default is also held to the clip length, and becomes 0.1 with
    // "--record-seconds 0.1".
    const PreCase cases[] = {
        {{}, false, false, 0.0, 0.2},
        {{"--auto"}, true, false, 0.0, 0.2},
        {{"--auto", "--auto-save"}, true, true, 0.0, 0.2},
        {{"--auto", "--pre-seconds", "0.5"}, true, false, 0.5, 0.5},
        {{"--pre-seconds", "0", "--auto"}, true, false, 0.0, 0.0},
        {{"--auto", "--record-seconds", "0.1"}, true, false, 0.0, 0.1},
        {{"--auto", "--pre-seconds", "2"}, true, false, 1.0, 1.0},
    };
    for (const PreCase& c : cases) {
        Settings s = parse(c.args);
        SCOPED_TRACE(c.args.size());
        EXPECT_EQ(s.auto_mode.start_armed, c.armed);
        EXPECT_EQ(s.auto_mode.save, c.save);
        EXPECT_DOUBLE_EQ(s.pre_seconds, c.pre_seconds);
        EXPECT_DOUBLE_EQ(s.auto_mode.pre_seconds, c.auto_pre_seconds);
    }
}

}  // namespace
