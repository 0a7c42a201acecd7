// The run log: every message of the program goes through log_line, to the
// console and, while it is open, to logs/STAMP.log beside the executable.
#ifndef DIAG_RUN_LOG_H
#define DIAG_RUN_LOG_H

#include <cstdio>
#include <functional>
#include <string>

#include "platform/files.h"

#if defined(__MINGW32__)
// mingw formats with its own C99 printf (see the build), so check against that.
#define SLATE_PRINTF(fmt_index, first_arg) __attribute__((format(gnu_printf, fmt_index, first_arg)))
#elif defined(__GNUC__)
#define SLATE_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define SLATE_PRINTF(fmt_index, first_arg)
#endif

// Directory part of the running executable's file name (no trailing separator).
std::string executable_directory();

// Directory part of a full file name: the text before the last '\\' or '/',
// the whole name when it has neither.
std::string directory_of(const std::string& file_name);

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

// "%04d%02d%02d_%02d%02d%02d" of the current local time.
std::string file_time_stamp();

// A file in the logs directory named PREFIX, the file time stamp and
// EXTENSION ("shot_20240305_140709.png"); when that name is taken, the same
// with "_2", "_3", ... before the extension, so an earlier file is never
// replaced. create makes the file at the path it is given. Returns the path
// made; when create fails for another reason than a taken name, the path it
// failed on, with *created false.
std::string create_stamped_file(const std::string& prefix, const std::string& extension,
                                const std::function<NewFile(const std::string&)>& create,
                                bool* created = nullptr);

// "%04d-%02d-%02d %02d:%02d:%02d.%03d" of the current local time.
std::string line_time_stamp();

#endif
