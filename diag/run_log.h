// The run log: every message of the program goes through log_line, to the
// console and, while it is open, to logs/STAMP.log beside the executable.
#ifndef DIAG_RUN_LOG_H
#define DIAG_RUN_LOG_H

#include <cstdio>
#include <string>

#if defined(__MINGW32__)
// mingw formats with its own C99 printf (see the build), so check against that.
#define SLATE_PRINTF(fmt_index, first_arg) __attribute__((format(gnu_printf, fmt_index, first_arg)))
#elif defined(__GNUC__)
#define SLATE_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define SLATE_PRINTF(fmt_index, first_arg)
#endif

// Sets logs_directory, creates it, opens the held log file and writes the
// "log file: %s" line.
void init_run_log();

// printf-style; adds the time stamp and the line end. Any thread, any time.
void log_line(const char* format, ...) SLATE_PRINTF(1, 2);

void close_run_log();

// Set once by init_run_log; empty before.
const std::string& logs_directory();

// The open log file or nullptr. Only the crash handler uses it, without the
// log mutex.
std::FILE* run_log_file();

#endif
