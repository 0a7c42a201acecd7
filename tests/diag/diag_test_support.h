// Helpers for the diagnostics tests: temporary folders and programs run in
// child processes with their output captured. POSIX only, as the tests are.
#ifndef TESTS_DIAG_DIAG_TEST_SUPPORT_H
#define TESTS_DIAG_DIAG_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

struct ProgramRun {
    bool exited = false;  // ended by exit (else: by a signal)
    int exit_code = -1;
    int signal = 0;
    bool timed_out = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs argv (argv[0] is the program's path) in a process group of its own,
// with core dumps off and this process's environment plus extra_environment
// ("NAME=value", replacing an inherited variable of that name); a run longer than timeout_seconds is killed with its group.
ProgramRun run_program(const std::vector<std::string>& argv, double timeout_seconds = 120.0,
                       const std::vector<std::string>& extra_environment = {});

// Copies the program into the folder (keeping it executable); returns its path.
std::string copy_program(const std::string& program, const std::string& folder);

std::string read_text(const std::string& path);
std::vector<uint8_t> read_bytes(const std::string& path);
std::vector<std::string> split_lines(const std::string& text);

// Names in the folder that start with prefix and end with suffix, sorted.
std::vector<std::string> files_like(const std::string& folder, const std::string& prefix,
                                    const std::string& suffix);

#endif
