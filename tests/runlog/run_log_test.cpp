/*
 * Starts a small logging program as a process of its own in a fresh temporary folder, then
 * compares what it printed with what it left under logs/. A test first puts into that folder
 * whatever the child is to meet, such as locked log files or a plain file named logs, then calls
 * run, and only then looks at console and log_files. The child logs a fixed sequence, so the tests
 * pick console lines by position. The last test needs no child and calls directory_of directly.
 */
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "diag/run_log.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty list, so callers assert the line count before they
// index.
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
        char name[] = "/tmp/runlog-XXXXXX";
        // mkdtemp writes the generated name into its argument, which is why name is a writable
        // array.
        dir = mkdtemp(name);
        fs::copy_file(RUN_LOG_CHILD, dir / "run_log_child");
    }
    ~ChildRun() { fs::remove_all(dir); }

    int run() {
        // Only standard output is redirected, so the console checks cover nothing written to
        // standard error.
        std::string command = (dir / "run_log_child").string() + " > " + (dir / "console.txt").string();
        int status = std::system(command.c_str());
        console = read_lines(dir / "console.txt");
        return status;
    }

    std::vector<fs::path> log_files() const {
        std::vector<fs::path> files;
        // A missing logs, or one that is a plain file, gives an empty list instead of an exception
        // from the iterator.
        if (fs::is_directory(dir / "logs"))
            for (const auto& e : fs::directory_iterator(dir / "logs")) files.push_back(e.path());
        return files;
    }
};

// The stamp is 23 characters and two spaces follow it, so the message starts at 25; a shorter line
// has none.
std::string message_of(const std::string& line) { return line.size() >= 25 ? line.substr(25) : ""; }

const std::regex line_form(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  .*$)");

TEST(RunLog, LinesOnConsoleAndInTheFile) {
    ChildRun child;
    ASSERT_EQ(child.run(), 0);
    std::vector<fs::path> files = child.log_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(\d{8}_\d{6}\.log)")));

    // Four log_line calls plus the line in which init_run_log names its file.
    ASSERT_EQ(child.console.size(), 5u);
    for (const std::string& line : child.console) EXPECT_TRUE(std::regex_match(line, line_form)) << line;
    EXPECT_EQ(message_of(child.console[0]), "before init");
    EXPECT_EQ(message_of(child.console[1]), "log file: " + files[0].string());
    EXPECT_EQ(message_of(child.console[2]), "number 42 and text ok");
    // Of the 2000 characters logged, 1023 come out: a message is cut there.
    EXPECT_EQ(message_of(child.console[3]), std::string(1023, 'x'));
    EXPECT_EQ(message_of(child.console[4]), "after close");

    // The file starts with its own name and holds exactly the lines from init to close.
    std::vector<std::string> file = read_lines(files[0]);
    ASSERT_EQ(file.size(), 3u);
    // Whole lines are compared, so console and file must carry the same time stamp.
    EXPECT_EQ(file[0], child.console[1]);
    EXPECT_EQ(file[1], child.console[2]);
    EXPECT_EQ(file[2], child.console[3]);
}

TEST(RunLog, HeldFileMeansConsoleOnlyAndIsNotEmptied) {
    ChildRun child;
    fs::create_directory(child.dir / "logs");
    // Hold the names of this second and the next few, as a running run would.
    std::vector<int> held;
    std::time_t now = std::time(nullptr);
    // The child names its file after the current second, so five names leave it time to start.
    for (int i = 0; i < 5; ++i) {
        std::time_t t = now + i;
        std::tm parts{};
        localtime_r(&t, &parts);
        char name[64];
        std::strftime(name, sizeof name, "%Y%m%d_%H%M%S.log", &parts);
        std::string path = (child.dir / "logs" / name).string();
        std::ofstream(path) << "running run's line\n";
        int fd = open(path.c_str(), O_RDONLY);
        // The lock belongs to this open file, so the child's own open of the same name conflicts
        // with it.
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        held.push_back(fd);
    }
    ASSERT_EQ(child.run(), 0);
    // Closing releases the locks, so it has to wait until the child has ended.
    for (int fd : held) close(fd);

    ASSERT_EQ(child.console.size(), 5u);
    const std::string named = message_of(child.console[1]);
    ASSERT_EQ(named.rfind("log file: ", 0), 0u);
    // Every held file is untouched: the second run wrote to the console only.
    for (const fs::path& file : child.log_files()) {
        EXPECT_EQ(read_lines(file), std::vector<std::string>{"running run's line"}) << file;
    }
}

TEST(RunLog, LogsFolderThatCannotBeCreated) {
    ChildRun child;
    std::ofstream(child.dir / "logs") << "a file where the folder would go";
    ASSERT_EQ(child.run(), 0);
    ASSERT_EQ(child.console.size(), 5u);
    EXPECT_EQ(message_of(child.console[2]), "number 42 and text ok");
    EXPECT_TRUE(fs::is_regular_file(child.dir / "logs"));
}

TEST(RunLog, DirectoryOfAFileName) {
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
