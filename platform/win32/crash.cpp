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

// Names tried for one second, as for the run log.
constexpr unsigned max_dump_number = 1000;

// Stack kept back on every prepared thread for the filter after an overflow.
constexpr ULONG overflow_reserve = 64 * 1024;

struct DumpRequest {
    HANDLE file;
    DWORD thread_id;
    EXCEPTION_POINTERS* pointers;
};

void write_dump(const DumpRequest& r) {
    MINIDUMP_EXCEPTION_INFORMATION info;
    info.ThreadId = r.thread_id;
    info.ExceptionPointers = r.pointers;
    info.ClientPointers = FALSE;
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), r.file, MiniDumpNormal, &info,
                      nullptr, nullptr);
}

DWORD WINAPI dump_thread_main(void* request) {
    write_dump(*static_cast<DumpRequest*>(request));
    return 0;
}

// Creates logs\crash_STAMP.dmp, or crash_STAMP_2.dmp and on when the name is
// taken: a dump of an earlier crash in the same second is never replaced.
// path receives the name created, or the one whose creation failed.
HANDLE create_dump_file(char* path, size_t capacity, const SYSTEMTIME& t) {
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond);
    for (unsigned number = 1; number <= max_dump_number; ++number) {
        if (number == 1)
            snprintf(path, capacity, "%s\\crash_%s.dmp", logs_dir.c_str(), stamp);
        else
            snprintf(path, capacity, "%s\\crash_%s_%u.dmp", logs_dir.c_str(), stamp, number);
        HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

LONG WINAPI crash_dump_filter(EXCEPTION_POINTERS* pointers) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char path[1024];
    HANDLE file = create_dump_file(path, sizeof path, t);
    if (file != INVALID_HANDLE_VALUE) {
        DumpRequest request{file, GetCurrentThreadId(), pointers};
        // After a stack overflow only the reserve is left here, too little
        // for the dump writer: a fresh thread writes it while this one waits.
        HANDLE writer = pointers->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW
                            ? CreateThread(nullptr, 0, dump_thread_main, &request, 0, nullptr)
                            : nullptr;
        if (writer) {
            WaitForSingleObject(writer, INFINITE);
            CloseHandle(writer);
        } else {
            write_dump(request);
        }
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

// The filter runs on the faulting thread's own stack; after an overflow only
// what SetThreadStackGuarantee kept back is left, so each thread asks for a
// reserve once.
void crash_prepare_thread() {
    thread_local bool prepared = false;
    if (prepared) return;
    prepared = true;
    ULONG reserve = overflow_reserve;
    SetThreadStackGuarantee(&reserve);
}

void install_crash_handler(const std::string& logs_directory, CrashLogFile log_file) {
    logs_dir = logs_directory;
    current_log_file = log_file;
    crash_prepare_thread();
    SetUnhandledExceptionFilter(crash_dump_filter);
}
