// Exercises the run log in a process of its own, as the program would.
//   (no argument)  logs before init, inits, logs, logs 2000 characters,
//                  closes, and logs after the close
//   wait N         inits, logs N lines, then "waiting", and sleeps until killed
//   files N        inits and makes N files "shot_STAMP.png" as screenshots are
//                  made, logging each path
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "diag/run_log.h"
#include "diag/stamped_file.h"
#include "platform/files.h"

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    const int count = argc > 2 ? std::atoi(argv[2]) : 0;
    if (std::strcmp(mode, "wait") == 0) {
        init_run_log();
        for (int i = 1; i <= count; ++i) log_line("line %d of %d", i, count);
        log_line("waiting");
        for (;;) pause();
    }
    if (std::strcmp(mode, "files") == 0) {
        init_run_log();
        for (int i = 0; i < count; ++i) {
            bool created = false;
            const std::string path =
                create_stamped_file(logs_directory(), "shot_", ".png", create_empty_file, &created);
            log_line("%s %s", created ? "made" : "failed", path.c_str());
        }
        close_run_log();
        return 0;
    }
    log_line("before init");
    init_run_log();
    log_line("number %d and text %s", 42, "ok");
    log_line("%s", std::string(2000, 'x').c_str());
    close_run_log();
    log_line("after close");
    return 0;
}
