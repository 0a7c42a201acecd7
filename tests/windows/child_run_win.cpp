// run_in_child for the Windows build: Windows has no fork, so the test
// program runs itself again with a filter naming the current test; in that
// second process run_in_child finds the folder in its environment and runs
// the body there. The library settings reach the child through the
// environment it inherits.
#include "child_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/files.h"

namespace {

const char* const child_folder_variable = "SLATE_CHILD_RUN_DIR";

std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// "2024-01-02 03:04:05.678  message" -> "message"
std::string message_of(const std::string& line) {
    const size_t cut = line.find("  ");
    return cut == std::string::npos ? line : line.substr(cut + 2);
}

std::string text_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The CRT copies the text; an empty value removes the variable.
void set_variable(const std::string& name, const std::string& value) {
    _putenv((name + "=" + value).c_str());
}

std::filesystem::path new_folder() {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
        std::filesystem::path folder = base / ("slate_camera_" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(folder, error)) return folder;
        if (error) return {};
    }
}

}  // namespace

ChildRun run_in_child(const Environment& environment,
                      const std::function<int(std::FILE* result)>& body, double timeout_seconds) {
    // No time limit here: std::system cannot stop the child; ctest's own
    // limit ends a test that hangs.
    (void)timeout_seconds;
    ChildRun run;
    if (const char* folder = std::getenv(child_folder_variable)) {
        // The child: the test body, its output in the folder, then exit at
        // once (the parent process reports the test).
        const std::filesystem::path dir = folder;
        std::fflush(stdout);
        if (std::freopen((dir / "log.txt").string().c_str(), "w", stdout) == nullptr) std::_Exit(90);
        std::FILE* result = std::fopen((dir / "result.txt").string().c_str(), "w");
        if (result == nullptr) std::_Exit(91);
        const int code = body(result);
        std::fclose(result);
        std::fflush(stdout);
        std::_Exit(code);
    }

    const std::filesystem::path dir = new_folder();
    if (dir.empty()) return run;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();

    for (const auto& variable : environment) set_variable(variable.first, variable.second);
    set_variable("VXCEMU_TRACE", (dir / "trace.txt").string());
    set_variable(child_folder_variable, dir.string());
    // cmd /c drops the outermost pair of quotes.
    const std::string command =
        "\"\"" + executable_file_name() + "\" --gtest_filter=" + filter + " >nul\"";
    std::fflush(stdout);
    run.exit_code = std::system(command.c_str());
    for (const auto& variable : environment) set_variable(variable.first, "");
    set_variable("VXCEMU_TRACE", "");
    set_variable(child_folder_variable, "");

    for (const std::string& line : lines_of(dir / "log.txt")) run.log.push_back(message_of(line));
    run.trace = lines_of(dir / "trace.txt");
    run.result = text_of(dir / "result.txt");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return run;
}
