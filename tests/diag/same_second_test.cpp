// Six runs of one folder started at once, every one in a second whose plain
// names an earlier run already took: each keeps a log of its own, complete
// to its last line, and each crash a dump of its own; nothing earlier is
// replaced. The runs crash, are killed with SIGKILL, or end normally.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "diag_test_support.h"
#include "minidump_reader.h"

namespace {

const int runs = 6;

struct SameSecondCase {
    const char* kind;
    const char* last_line;  // regular expression for each log's last message
};

void PrintTo(const SameSecondCase& c, std::ostream* os) { *os << c.kind; }

std::string stamp_in(int ahead) {
    std::time_t t = std::time(nullptr) + ahead;
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return text;
}

// Drops the first 25 characters, so the checks compare only what follows them; a line of 25
// characters or fewer gives an empty message.
std::string message_of(const std::string& line) { return line.size() > 25 ? line.substr(25) : ""; }

class SameSecond : public ::testing::TestWithParam<SameSecondCase> {};

TEST_P(SameSecond, EveryRunKeepsItsLogAndDump) {
    const SameSecondCase c = GetParam();
    TempDir folder;
    const std::string program = copy_program(DIAG_CRASH_CHILD, folder.path);
    const std::string logs = folder.path + "/logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0777), 0);
    std::map<std::string, std::string> earlier;
    // Takes the log and dump names of this second and the next four, so a run that starts within
    // them finds its plain name in use.
    for (int ahead = 0; ahead < 5; ++ahead) {
        earlier[stamp_in(ahead) + ".log"] = "earlier run's line\n";
        earlier["crash_" + stamp_in(ahead) + ".dmp"] = "earlier dump";
    }
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // the first fork.
    for (const auto& f : earlier) std::ofstream(logs + "/" + f.first) << f.second;

    std::vector<pid_t> children;
    for (int i = 0; i < runs; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            freopen("/dev/null", "w", stdout);
            // Set in the child alone. If the program is built with AddressSanitizer, the runtime
            // reads this at start and installs no alternate signal stack of its own.
            setenv("ASAN_OPTIONS", "use_sigaltstack=0", 1);
            execl(program.c_str(), program.c_str(), c.kind, static_cast<char*>(nullptr));
            // Reached only when execl fails; _exit leaves without running the test process's exit
            // handlers or flushing its copied buffers.
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    auto new_logs = [&] {
        std::vector<std::string> names;
        for (const std::string& n : files_like(logs, "", ".log"))
            if (!earlier.count(n)) names.push_back(n);
        return names;
    };
    if (std::string(c.kind) == "wait") {
        // Killed once every run's log holds its last line.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            int waiting = 0;
            for (const std::string& n : new_logs())
                if (read_text(logs + "/" + n).find("crash child: waiting") != std::string::npos)
                    ++waiting;
            // At the time limit the loop ends too, and the children are still killed and reaped,
            // so a stuck run leaves the verdict to the checks below instead of hanging the test.
            if (waiting == runs || std::chrono::steady_clock::now() > give_up) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (pid_t pid : children) kill(pid, SIGKILL);
    }
    // Every child must be gone before the files are read, since until then its log or dump may be
    // incomplete.
    for (pid_t pid : children) waitpid(pid, nullptr, 0);

    // Nothing earlier was touched.
    for (const auto& f : earlier) EXPECT_EQ(read_text(logs + "/" + f.first), f.second) << f.first;

    const std::vector<std::string> names = new_logs();
    // Two runs sharing one file would leave five names here.
    ASSERT_EQ(names.size(), static_cast<size_t>(runs));
    std::set<std::string> named_dumps;
    for (const std::string& name : names) {
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{8}_\d{6}(_\d+)?\.log)"))) << name;
        const std::vector<std::string> lines = split_lines(read_text(logs + "/" + name));
        ASSERT_GE(lines.size(), 3u) << name;
        EXPECT_EQ(message_of(lines[0]), "log file: " + logs + "/" + name);
        EXPECT_EQ(message_of(lines[1]), std::string("crash child: ") + c.kind + " ");
        std::smatch m;
        const std::string last = message_of(lines.back());
        EXPECT_TRUE(std::regex_match(last, m, std::regex(c.last_line))) << name << ": " << last;
        // Only the null_write pattern has a group, so a match gives m two entries there and one
        // for the other kinds; a failed match gives none. m[1] is the dump's path.
        if (m.size() > 1) named_dumps.insert(m[1].str());
    }

    std::vector<std::string> dumps;
    for (const std::string& n : files_like(logs, "crash_", ".dmp"))
        if (!earlier.count(n)) dumps.push_back(n);
    if (std::string(c.kind) != "null_write") {
        EXPECT_TRUE(dumps.empty());
        return;
    }
    ASSERT_EQ(dumps.size(), static_cast<size_t>(runs));
    for (const std::string& d : dumps) {
        EXPECT_EQ(parse_minidump(read_bytes(logs + "/" + d)).error, "") << d;
        // If two of the six logs named the same dump, the set would hold five paths and one of the
        // six dumps would fail here.
        EXPECT_EQ(named_dumps.count(logs + "/" + d), 1u) << d << " is named by no CRASH line";
    }
}

// kind is both the child's argument and the end of the test's name, so it may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Runs, SameSecond,
    ::testing::Values(SameSecondCase{"null_write", R"(CRASH: exception 0x0000000B at [0-9A-F]{16}, thread \d+, dump (.+))"},
                      SameSecondCase{"wait", "crash child: waiting"},
                      SameSecondCase{"exit", "crash child: end"}),
    [](const ::testing::TestParamInfo<SameSecondCase>& info) { return std::string(info.param.kind); });

}  // namespace
