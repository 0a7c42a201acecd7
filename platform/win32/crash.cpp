// Threading: install_crash_handler runs once on the main thread before any
// other thread starts; the filter then reads what it stored, without locks,
// on whichever thread raised the unhandled exception.
#include "platform/crash.h"

#include <windows.h>

#include <dbghelp.h>

#include <cstdint>
#include <cstdio>

namespace {

std::string logs_dir;                  // set once before the filter is installed
CrashLogFile current_log_file = nullptr;  // likewise

LONG WINAPI crash_dump_filter(EXCEPTION_POINTERS* pointers) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond);
    char path[1024];
    snprintf(path, sizeof path, "%s\\crash_%s.dmp", logs_dir.c_str(), stamp);

    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        MINIDUMP_EXCEPTION_INFORMATION info;
        info.ThreadId = GetCurrentThreadId();
        info.ExceptionPointers = pointers;
        info.ClientPointers = FALSE;
        MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info,
                          nullptr, nullptr);
        CloseHandle(file);
    }

    if (std::FILE* log = current_log_file ? current_log_file() : nullptr) {
        const DWORD thread = GetCurrentThreadId();
        const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
        GetLocalTime(&t);
        char line_stamp[64];
        snprintf(line_stamp, sizeof line_stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.wYear,
                 t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
        std::fprintf(log, "%s  CRASH: exception 0x%08lX at %016llX, thread %lu, dump %s\n",
                     line_stamp, static_cast<unsigned long>(record->ExceptionCode),
                     // The system runtime's %p form: 16 upper-case digits, which
                     // mingw's C99 printf (lower case) would not give.
                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record->ExceptionAddress)),
                     static_cast<unsigned long>(thread), path);
        std::fflush(log);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// Windows hands an unhandled exception to the process filter on the faulting
// thread's own stack; no per-thread preparation is needed.
void crash_prepare_thread() {}

void install_crash_handler(const std::string& logs_directory, CrashLogFile log_file) {
    logs_dir = logs_directory;
    current_log_file = log_file;
    SetUnhandledExceptionFilter(crash_dump_filter);
}
