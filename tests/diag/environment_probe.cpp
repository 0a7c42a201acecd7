// Test program: the start-up steps that produce the environment report and
// the address lines, as the program runs them, without the window.
#include <cstdlib>
#include <string>

#include "diag/environment.h"
#include "diag/run_log.h"
#include "diag/viewer_addresses.h"

// argv[1]: the port the address lines name (8080 without it).
int main(int argc, char** argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 8080;
    init_run_log();
    log_line("probe start");
    report_environment();
    for (const std::string& address : viewer_addresses()) log_line("address: http://%s:%d/", address.c_str(), port);
    log_line("probe end");
    close_run_log();
    return 0;
}
