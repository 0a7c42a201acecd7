// Test program: the start-up steps that produce the environment report and
// the address lines, as the program runs them, without the window.
#include <string>

#include "diag/environment.h"
#include "diag/run_log.h"
#include "diag/viewer_addresses.h"

int main() {
    init_run_log();
    log_line("probe start");
    report_environment();
    for (const std::string& address : viewer_addresses()) log_line("address: http://%s:%d/", address.c_str(), 8080);
    log_line("probe end");
    close_run_log();
    return 0;
}
