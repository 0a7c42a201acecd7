/*
 * Forks a child for one test body, points its standard output, library trace and result at three
 * files in a fresh temporary folder, and turns those files into a ChildRun once the child has
 * ended. The parent polls for the end every 5 ms and kills the child past the deadline. The files
 * are read only after the wait, when the child no longer writes to them, and are removed before
 * the return.
 */
#include "child_run.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "2024-01-02 03:04:05.678  message" -> "message"
std::string message_of(const std::string& line) {
    // Cuts at the first double space; later ones stay in the message, and a line without one is
    // kept whole.
    const size_t cut = line.find("  ");
    return cut == std::string::npos ? line : line.substr(cut + 2);
}

std::string text_of(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ChildRun run_in_child(const Environment& environment,
                      const std::function<int(std::FILE* result)>& body, double timeout_seconds) {
    char folder[] = "/tmp/slate_camera_XXXXXX";
    ChildRun run;
    if (mkdtemp(folder) == nullptr) return run;
    const std::string dir = folder;
    const std::string log_path = dir + "/log.txt";
    const std::string trace_path = dir + "/trace.txt";
    const std::string result_path = dir + "/result.txt";

    // Text still buffered here would be copied into the child by fork and could be printed twice.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& variable : environment)
            setenv(variable.first.c_str(), variable.second.c_str(), 1);
        setenv("VXCEMU_TRACE", trace_path.c_str(), 1);
        if (std::freopen(log_path.c_str(), "w", stdout) == nullptr) _exit(90);
        std::FILE* result = std::fopen(result_path.c_str(), "w");
        if (result == nullptr) _exit(91);
        const int code = body(result);
        // _exit skips exit handlers and stream flushing, so the result and the log are written out
        // by hand first.
        std::fclose(result);
        std::fflush(stdout);
        _exit(code);
    }
    if (pid < 0) return run;

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(timeout_seconds);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After SIGKILL or a crash this is false and exit_code stays -1; the files are still read.
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    for (const std::string& line : lines_of(log_path)) run.log.push_back(message_of(line));
    run.trace = lines_of(trace_path);
    run.result = text_of(result_path);
    for (const char* name : {"log.txt", "trace.txt", "result.txt"}) unlink((dir + "/" + name).c_str());
    rmdir(folder);
    return run;
}
