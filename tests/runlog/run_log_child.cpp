// Exercises the run log in a process of its own, as the program would:
// it logs before init, inits, logs, logs 2000 characters,
// closes, and logs after the close.
#include <string>

#include "diag/run_log.h"

int main() {
    log_line("before init");
    init_run_log();
    log_line("number %d and text %s", 42, "ok");
    log_line("%s", std::string(2000, 'x').c_str());
    close_run_log();
    log_line("after close");
    return 0;
}
