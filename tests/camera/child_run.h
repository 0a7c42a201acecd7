// Runs a piece of test code in a child process with its own camera-library
// settings (the library reads its environment once), capturing the run log
// and the library's call trace. POSIX only, as the tests are.
#ifndef TESTS_CAMERA_CHILD_RUN_H
#define TESTS_CAMERA_CHILD_RUN_H

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using Environment = std::vector<std::pair<std::string, std::string>>;

struct ChildRun {
    int exit_code = -1;              // -1: killed or crashed
    std::vector<std::string> log;    // log messages without their time stamps
    std::vector<std::string> trace;  // library calls in order (VXCEMU_TRACE)
    std::string result;              // what the body wrote to its result file
};

// body runs in the child after the variables are set and standard output is
// redirected; its return value is the child's exit code. A child that takes
// longer than timeout_seconds is killed.
ChildRun run_in_child(const Environment& environment,
                      const std::function<int(std::FILE* result)>& body,
                      double timeout_seconds = 120.0);

#endif
