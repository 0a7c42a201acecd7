// Crash handling: the process-wide handler that leaves a minidump and the
// CRASH line when the program dies of an unhandled fault.
#ifndef PLATFORM_CRASH_H
#define PLATFORM_CRASH_H

#include <cstdio>
#include <string>

// Prepares the calling thread so that a fault on it, a stack overflow
// included, still reaches the crash handler: an alternate signal stack on
// POSIX (released when the thread ends), a stack reserve for the filter on
// Windows. The first call on a thread does the work; later calls on it only
// test a thread-local flag, allocate nothing and may run at frame rate. Call
// it first thing in every thread the program starts and in every callback
// that a library runs on threads of its own.
void crash_prepare_thread();

// The currently open run log file, or nullptr. Called from the crash handler:
// it must neither block nor allocate.
using CrashLogFile = std::FILE* (*)();

// Installs the handler once for the whole process. On a crash it writes
// logs_directory + separator + "crash_" + file time stamp + ".dmp" (with "_2",
// "_3", ... before ".dmp" when that name is taken), then, while
// log_file() gives a file, appends the CRASH line to that file only, and hands
// the crash back to the system's default handling. Also prepares the calling
// thread as crash_prepare_thread does.
void install_crash_handler(const std::string& logs_directory, CrashLogFile log_file);

#endif
