/*
 * Starts a small logging program in a folder of its own and compares what it printed with the
 * files it left in logs/. Most tests make a ChildRun, put obstacles into its folder where needed,
 * call run and then look at console and log_files. The test with SIGKILL forks the program itself,
 * because it needs the pid and a pipe, and the last test calls directory_of directly without a
 * child.
 */
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "diag/paths.h"
#include "diag/run_log.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A private folder holding a copy of the child, so that its logs/ is its own.
struct ChildRun {
    fs::path dir;
    std::vector<std::string> console;

    ChildRun() {
        // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
        char name[] = "/tmp/runlog-XXXXXX";
        dir = mkdtemp(name);
        // copy_file carries the permission bits over, so the copy can be executed.
        fs::copy_file(RUN_LOG_CHILD, dir / "run_log_child");
    }
    ~ChildRun() { fs::remove_all(dir); }

    int run(const std::vector<std::string>& args = {}) {
        std::string command = (dir / "run_log_child").string();
        // The shell splits the command at spaces and nothing is quoted, so arguments must be plain
        // words.
        for (const std::string& a : args) command += " " + a;
        command += " > " + (dir / "console.txt").string();
        int status = std::system(command.c_str());
        // console.txt lies beside logs/, not in it, so log_files does not count it. The returned
        // value is the wait status from system, where 0 means a normal exit with code 0.
        console = read_lines(dir / "console.txt");
        return status;
    }

    std::vector<fs::path> log_files() const {
        std::vector<fs::path> files;
        // Without a logs folder, or with a plain file of that name, the list is empty. The order
        // is whatever the directory gives, so callers should not rely on it.
        if (fs::is_directory(dir / "logs"))
            for (const auto& e : fs::directory_iterator(dir / "logs")) files.push_back(e.path());
        return files;
    }
};

std::string message_of(const std::string& line) { return line.size() >= 25 ? line.substr(25) : ""; }

// Ten characters of date, a space, twelve of time and two spaces: the 25 that message_of cuts off.
const std::regex line_form(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  .*$)");

TEST(RunLog, LinesOnConsoleAndInTheFile) {
    ChildRun child;
    ASSERT_EQ(child.run(), 0);
    std::vector<fs::path> files = child.log_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(\d{8}_\d{6}\.log)")));

    // One line before init, the file's name from init, two lines while the log is open and one
    // after the close.
    ASSERT_EQ(child.console.size(), 5u);
    for (const std::string& line : child.console) EXPECT_TRUE(std::regex_match(line, line_form)) << line;
    EXPECT_EQ(message_of(child.console[0]), "before init");
    EXPECT_EQ(message_of(child.console[1]), "log file: " + files[0].string());
    EXPECT_EQ(message_of(child.console[2]), "number 42 and text ok");
    // The child logs 2000 characters, and the message is expected to be cut to 1023.
    EXPECT_EQ(message_of(child.console[3]), std::string(1023, 'x'));
    EXPECT_EQ(message_of(child.console[4]), "after close");

    // The file starts with its own name and holds exactly the lines from init to close.
    std::vector<std::string> file = read_lines(files[0]);
    ASSERT_EQ(file.size(), 3u);
    // Whole lines are compared, so the times must agree to the millisecond between console and
    // file.
    EXPECT_EQ(file[0], child.console[1]);
    EXPECT_EQ(file[1], child.console[2]);
    EXPECT_EQ(file[2], child.console[3]);
}

// Names "PREFIX%Y%m%d_%H%M%S" + suffix for this second and the next ones, as
// the files of runs still going or just ended would be named.
std::vector<std::string> names_from_now(const std::string& prefix, const std::string& suffix,
                                        int seconds) {
    std::vector<std::string> names;
    std::time_t now = std::time(nullptr);
    for (int i = 0; i < seconds; ++i) {
        // Counting in seconds since the epoch lets localtime_r handle the carry: starting at
        // 23:59:58, the third name is 00:00:00 of the next day.
        std::time_t t = now + i;
        std::tm parts{};
        localtime_r(&t, &parts);
        char stamp[64];
        std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &parts);
        names.push_back(prefix + stamp + suffix);
    }
    return names;
}

TEST(RunLog, NameOfAnEarlierRunTakenGivesASuffixAndLeavesItsFile) {
    // One run still going (its file held) and one ended, both in the seconds
    // this run may start in.
    ChildRun child;
    fs::create_directory(child.dir / "logs");
    std::vector<int> held;
    // Five names cover a child that starts a little later than this loop; it has to pick its name
    // within those seconds to find it taken.
    for (const std::string& name : names_from_now("", ".log", 5)) {
        std::string path = (child.dir / "logs" / name).string();
        std::ofstream(path) << "earlier run's line\n";
        int fd = open(path.c_str(), O_RDONLY);
        // The lock belongs to the open descriptor, so the descriptors are kept until the child has
        // ended. LOCK_NB makes a lock that cannot be had fail the test instead of hanging it.
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        held.push_back(fd);
    }
    ASSERT_EQ(child.run(), 0);
    for (int fd : held) close(fd);

    ASSERT_EQ(child.console.size(), 5u);
    const std::string named = message_of(child.console[1]);
    ASSERT_EQ(named.rfind("log file: ", 0), 0u);
    // Skips the 10 characters of "log file: ".
    const fs::path own = named.substr(10);
    EXPECT_TRUE(std::regex_match(own.filename().string(), std::regex(R"(\d{8}_\d{6}_2\.log)")))
        << own;
    EXPECT_EQ(read_lines(own).size(), 3u);
    for (const fs::path& file : child.log_files()) {
        if (file == own) continue;
        // Every other file must still hold its single line, so the child neither emptied nor
        // extended one.
        EXPECT_EQ(read_lines(file), std::vector<std::string>{"earlier run's line"}) << file;
    }
}

TEST(RunLog, FilesOfOneSecondGetSuffixesInOrder) {
    // Screenshots (and any stamped file) taken within one second each get a
    // name of their own; an earlier file of the plain name stays as it was.
    ChildRun child;
    fs::create_directory(child.dir / "logs");
    for (const std::string& name : names_from_now("shot_", ".png", 5))
        std::ofstream(child.dir / "logs" / name) << "earlier shot";
    ASSERT_EQ(child.run({"files", "3"}), 0);
    // The line naming the log file comes first, then one for each of the three files; the loop
    // below therefore starts at 1.
    ASSERT_EQ(child.console.size(), 4u);
    std::vector<std::string> suffixes;
    for (size_t i = 1; i < 4; ++i) {
        std::smatch m;
        const std::string message = message_of(child.console[i]);
        // Group 1 is the full path and group 2 the suffix with its underscore, empty for a plain
        // name. A line starting with "failed" does not match.
        ASSERT_TRUE(std::regex_match(message, m, std::regex(R"(made (.*/shot_\d{8}_\d{6}(_\d+)?\.png))")))
            << message;
        EXPECT_TRUE(fs::is_regular_file(m[1].str()));
        EXPECT_EQ(fs::file_size(m[1].str()), 0u);
        suffixes.push_back(m[2].str());
    }
    // Within one second _2, _3, _4; a second boundary between two files
    // starts again at _2, as every plain name is taken.
    for (const std::string& s : suffixes) EXPECT_FALSE(s.empty());
    // Nothing but plain names was there before the child ran, so _2 is free for the first file,
    // whichever second it falls in.
    EXPECT_EQ(suffixes[0], "_2");
    for (const auto& e : fs::directory_iterator(child.dir / "logs")) {
        const std::string name = e.path().filename().string();
        if (std::regex_match(name, std::regex(R"(shot_\d{8}_\d{6}\.png)"))) {
            std::ifstream in(e.path());
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text, "earlier shot") << name;
        }
    }
}

// Standard output into a pipe is fully buffered by default, and SIGKILL leaves no chance to flush.
// The lines can only arrive if the child pushes each one out as it logs it.
TEST(RunLog, ConsoleThroughAPipeHoldsEveryLineAfterSigkill) {
    ChildRun child;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string program = (child.dir / "run_log_child").string();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl(program.c_str(), program.c_str(), "wait", "40", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The parent's copy of the writing end has to go, or the read loop below would never see the
    // end of the pipe.
    close(fds[1]);
    // Killed once its file holds the last line; the pipe is read only after.
    std::vector<std::string> file;
    // At most 6000 waits of 10 ms, about a minute. The file is read afresh on each round, since
    // the child is still adding to it.
    for (int tries = 0; tries < 6000; ++tries) {
        std::vector<fs::path> logs = child.log_files();
        if (logs.size() == 1) file = read_lines(logs[0]);
        if (!file.empty() && message_of(file.back()) == "waiting") break;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::string console;
    char buffer[4096];
    // Reading can wait until the child is dead because 42 short lines fit in the pipe's buffer.
    // With far more output the child would block before it logged "waiting".
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) console.append(buffer, n);
    close(fds[0]);

    // The log file line, the 40 numbered lines and "waiting".
    ASSERT_EQ(file.size(), 42u);
    EXPECT_EQ(message_of(file.back()), "waiting");
    std::vector<std::string> console_lines;
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);) console_lines.push_back(line);
    EXPECT_EQ(console_lines, file);
}

TEST(RunLog, LogsFolderThatCannotBeCreated) {
    ChildRun child;
    // A regular file in the way keeps the folder from being created. The child must still exit
    // with 0 and print its five lines, and the file must remain.
    std::ofstream(child.dir / "logs") << "a file where the folder would go";
    ASSERT_EQ(child.run(), 0);
    ASSERT_EQ(child.console.size(), 5u);
    EXPECT_EQ(message_of(child.console[2]), "number 42 and text ok");
    EXPECT_TRUE(fs::is_regular_file(child.dir / "logs"));
}

TEST(RunLog, DirectoryOfAFileName) {
    // The cut is at the last separator of either kind, so the mixed path loses only its file name.
    // A name without a separator comes back unchanged, and an empty one stays empty.
    struct Case {
        const char* name;
        const char* directory;
    } cases[] = {
        {"/opt/slateview/slateview", "/opt/slateview"},
        {"D:\\demo\\slateview.exe", "D:\\demo"},
        {"D:\\demo/sub\\slateview.exe", "D:\\demo/sub"},
        {"slateview", "slateview"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(directory_of(c.name), c.directory) << c.name;
}

}  // namespace
