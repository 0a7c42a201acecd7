// The run log, the crash filter and the environment report as the program
// sets them up, in a program of their own that the Wine tests run from a
// folder of their own (its logs folder lands beside it).
//
//   diag_probe noop                 does nothing (boots the Wine prefix)
//   diag_probe hold SECONDS         opens the run log, also takes and holds
//                                   the log names of the next SECONDS seconds, says
//                                   "probe: holding" and waits for a file
//                                   named "release" beside it
//   diag_probe log                  opens the run log, logs one line, closes
//   diag_probe crash WHERE ADDRESS  installs the crash filter and writes to
//                                   ADDRESS (0) on the main thread, on a
//                                   second thread, or after close_run_log
//   diag_probe env [FILE...]        the environment report, then the file
//                                   version text of each FILE
//
// Threading: one thread, except "crash thread", whose second thread faults
// while the main thread waits in join.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "diag/crash_dump.h"
#include "diag/environment.h"
#include "diag/paths.h"
#include "diag/run_log.h"
#include "platform/crash.h"
#include "platform/files.h"

namespace {

// The log file name of a second that is `ahead` seconds from now, as the run
// log forms it.
std::string log_name_in(int ahead) {
    std::time_t when = std::time(nullptr) + ahead;
    std::tm local = *std::localtime(&when);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    return logs_directory() + path_separator() + stamp + ".log";
}

int hold(int seconds) {
    init_run_log();
    // A second run may start in a later second than this one: take the
    // names it could take too, so that it always meets a held file.
    std::vector<std::FILE*> held;
    for (int ahead = 0; ahead <= seconds; ++ahead) {
        std::FILE* f = nullptr;
        if (create_held_text_file(log_name_in(ahead), &f) == NewFile::created) held.push_back(f);
    }
    log_line("probe: holding");
    std::fflush(stdout);
    const std::filesystem::path release =
        std::filesystem::path(executable_directory()) / "release";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!std::filesystem::exists(release) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (std::FILE* f : held) std::fclose(f);
    log_line("probe: released");
    close_run_log();
    return 0;
}

int log_once() {
    init_run_log();
    log_line("probe: second run");
    close_run_log();
    return 0;
}

void write_to(std::uintptr_t address) {
    *reinterpret_cast<volatile int*>(address) = 1;
}

int crash(const std::string& where, const char* address_text) {
    // The address comes from the command line so that the compiler cannot
    // see the null pointer and put a trap of its own in place of the write.
    const std::uintptr_t address = std::strtoull(address_text, nullptr, 0);
    init_run_log();
    install_crash_dump_filter();
    log_line("probe: crash on %s", where.c_str());
    if (where == "thread") {
        std::thread t([address] {
            crash_prepare_thread();
            write_to(address);
        });
        t.join();
    } else if (where == "closed") {
        close_run_log();
        write_to(address);
    } else {
        write_to(address);
    }
    log_line("probe: still running");
    return 3;
}

int environment(int argc, char** argv) {
    init_run_log();
    report_environment();
    for (int i = 2; i < argc; ++i) log_line("version %s: %s", argv[i], file_version_text(argv[i]).c_str());
    close_run_log();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "noop") return 0;
    if (mode == "hold" && argc > 2) return hold(std::atoi(argv[2]));
    if (mode == "log") return log_once();
    if (mode == "crash" && argc > 3) return crash(argv[2], argv[3]);
    if (mode == "env") return environment(argc, argv);
    std::fprintf(stderr, "usage: diag_probe noop|hold SECONDS|log|crash main|thread|closed ADDRESS|env [FILE...]\n");
    return 2;
}
