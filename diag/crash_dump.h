// Crash dump: an unhandled fault leaves logs/crash_STAMP.dmp beside the run
// log and, while the log is open, one CRASH line at its end.
#ifndef DIAG_CRASH_DUMP_H
#define DIAG_CRASH_DUMP_H

// Installs the process-wide crash handler. Call once, right after
// init_run_log (it reads the logs directory then) and before other threads
// start; each later thread calls crash_prepare_thread (platform/crash.h).
void install_crash_dump_filter();

#endif
