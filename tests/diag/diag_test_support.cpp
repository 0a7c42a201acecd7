/*
 * Runs test programs as child processes and hands back what they printed and how they ended, with
 * a few small file helpers beside that. run_program sends the child's two output streams to files
 * in a TempDir, waits for the child to end and then loads them with read_text. That folder goes
 * when run_program returns, so the output lives on only in the returned ProgramRun.
 */
#include "diag_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "slate_diag_XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable buffer. If it fails, path
    // stays empty and the destructor has nothing to remove.
    if (mkdtemp(pattern.data())) path = pattern;
}

TempDir::~TempDir() {
    if (path.empty()) return;
    std::error_code ec;
    // A test may have left a folder read-only: make it removable first.
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it); it.increment(ec)) {
        // The iterator enters a folder only on its next increment, so the added rights are in
        // place before the folder is opened.
        if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path, ec);
}

ProgramRun run_program(const std::vector<std::string>& argv, double timeout_seconds,
                       const std::vector<std::string>& extra_environment) {
    ProgramRun run;
    TempDir capture;
    const std::string out_path = capture.path + "/out";
    const std::string err_path = capture.path + "/err";
    std::vector<char*> args;
    // The pointers refer to the caller's strings, which outlive the call. Both arrays are finished
    // before the fork, so the child only has to use them.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> environment;
    // A variable of extra_environment replaces the inherited one of its name.
    auto overridden = [&extra_environment](const char* e) {
        for (const std::string& x : extra_environment) {
            const size_t eq = x.find('=');
            // The compared length includes the '=': "PATH=/x" is matched on "PATH=" and so leaves
            // "PATHEXT=..." alone. Each extra entry therefore needs its '='. The minimum stops the
            // comparison at the end of a shorter inherited entry.
            if (x.compare(0, eq + 1, e, std::min(std::strlen(e), eq + 1)) == 0) return true;
        }
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) environment.push_back(*e);
    for (const std::string& e : extra_environment) environment.push_back(const_cast<char*>(e.c_str()));
    environment.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        // A group of its own, so that a timeout also ends what it forked.
        setpgid(0, 0);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        execve(args[0], args.data(), environment.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise run or be written twice.
        _exit(127);
    }
    if (pid < 0) return run;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    int status = 0;
    for (;;) {
        // WNOHANG returns at once while the child still runs, which lets the loop look at the
        // deadline between sleeps.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            run.timed_out = true;
            // The negative number addresses the process group, whose id is the child's pid. The
            // blocking wait that follows reaps the child and fills status for the fields below.
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.exited = WIFEXITED(status);
    run.exit_code = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.out = read_text(out_path);
    run.err = read_text(err_path);
    return run;
}

std::string copy_program(const std::string& program, const std::string& folder) {
    fs::path target = fs::path(folder) / fs::path(program).filename();
    std::error_code ec;
    fs::copy_file(program, target, fs::copy_options::overwrite_existing, ec);
    return target.string();
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::string text = read_text(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    // A final newline adds no empty line: "a\nb\n" gives two entries, and empty text gives none.
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> files_like(const std::string& folder, const std::string& prefix,
                                    const std::string& suffix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        // The length check comes first so that the subtraction below cannot wrap, and so that
        // prefix and suffix cannot share characters: "abc" does not match "ab" with "bc".
        if (name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            names.push_back(name);
        }
    }
    // Directory iteration has no defined order, so sorting gives the tests a stable one.
    std::sort(names.begin(), names.end());
    return names;
}

