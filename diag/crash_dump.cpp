/*
 * Passes run_log_file itself, not its present result, so the handler can ask for the log at crash
 * time.
 */
#include "diag/crash_dump.h"

#include "diag/run_log.h"
#include "platform/crash.h"

void install_crash_dump_filter() { install_crash_handler(logs_directory(), &run_log_file); }
