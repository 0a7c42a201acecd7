// Threading: install_crash_handler runs once on the main thread before any
// other thread starts and fills the handler's prepared state; from then on
// that state is only read. The handler runs on the faulting thread, on that
// thread's alternate stack, takes no lock and allocates nothing; the first
// thread to enter it wins (an atomic flag) and any later crash, on any thread,
// goes straight to the default action. Each thread owns its alternate stack
// through a thread_local holder.
#include "platform/crash.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/posix/crash_io.h"
#include "platform/posix/crash_minidump.h"

namespace {

// Room for the handler's frames, also in a sanitizer build, and the
// kernel's signal frame with the full vector state.
constexpr size_t alt_stack_size = 128 * 1024;

struct AltStack {
    void* memory = nullptr;
    AltStack() {
        memory = mmap(nullptr, alt_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
        if (memory == MAP_FAILED) {
            memory = nullptr;
            return;
        }
        stack_t st{};
        st.ss_sp = memory;
        st.ss_size = alt_stack_size;
        if (sigaltstack(&st, nullptr) != 0) {
            munmap(memory, alt_stack_size);
            memory = nullptr;
        }
    }
    ~AltStack() {
        if (!memory) return;
        // The thread is ending normally: switch the stack off before freeing it.
        stack_t st{};
        st.ss_flags = SS_DISABLE;
        sigaltstack(&st, nullptr);
        munmap(memory, alt_stack_size);
    }
    AltStack(const AltStack&) = delete;
    AltStack& operator=(const AltStack&) = delete;
};

// Names tried for one second, as for the run log.
constexpr unsigned max_dump_number = 1000;

const int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Prepared by install_crash_handler, read-only afterwards.
char dump_prefix[4096];      // logs directory, separator, "crash_"
long utc_offset_seconds = 0;  // local time minus UTC at install
CrashLogFile current_log_file = nullptr;
CrashSystem crash_system;

std::atomic<bool> crash_entered{false};

void append_file_stamp(CrashText& t, const CrashCalendar& c) {
    text_append_decimal(t, static_cast<uint64_t>(c.year), 4);
    text_append_decimal(t, static_cast<uint64_t>(c.month), 2);
    text_append_decimal(t, static_cast<uint64_t>(c.day), 2);
    text_append(t, "_");
    text_append_decimal(t, static_cast<uint64_t>(c.hour), 2);
    text_append_decimal(t, static_cast<uint64_t>(c.minute), 2);
    text_append_decimal(t, static_cast<uint64_t>(c.second), 2);
}

void append_line_stamp(CrashText& t, const timespec& now) {
    const CrashCalendar c = calendar_of(static_cast<int64_t>(now.tv_sec) + utc_offset_seconds);
    text_append_decimal(t, static_cast<uint64_t>(c.year), 4);
    text_append(t, "-");
    text_append_decimal(t, static_cast<uint64_t>(c.month), 2);
    text_append(t, "-");
    text_append_decimal(t, static_cast<uint64_t>(c.day), 2);
    text_append(t, " ");
    text_append_decimal(t, static_cast<uint64_t>(c.hour), 2);
    text_append(t, ":");
    text_append_decimal(t, static_cast<uint64_t>(c.minute), 2);
    text_append(t, ":");
    text_append_decimal(t, static_cast<uint64_t>(c.second), 2);
    text_append(t, ".");
    text_append_decimal(t, static_cast<uint64_t>(now.tv_nsec / 1000000), 3);
}

// Creates logs/crash_STAMP.dmp, or crash_STAMP_2.dmp and on when the name is
// taken: a dump of an earlier crash in the same second is never replaced.
// path receives the name created, or the one whose creation failed.
int create_dump_file(char* path, size_t capacity, const timespec& now) {
    const CrashCalendar c = calendar_of(static_cast<int64_t>(now.tv_sec) + utc_offset_seconds);
    for (unsigned number = 1; number <= max_dump_number; ++number) {
        CrashText p = crash_text(path, capacity);
        text_append(p, dump_prefix);
        append_file_stamp(p, c);
        if (number > 1) {
            text_append(p, "_");
            text_append_decimal(p, number);
        }
        text_append(p, ".dmp");
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Back to the default action and the same signal again: it is blocked while
// the handler runs, so it strikes as soon as the handler returns, and the
// process dies of its own signal as it would have without the handler.
void die_of(int signal_number) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal_number, &dfl, nullptr);
    syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), signal_number);
}

void crash_handler(int signal_number, siginfo_t* info, void* raw_context) {
    if (crash_entered.exchange(true)) {
        die_of(signal_number);
        return;
    }
    const ucontext_t* context = static_cast<const ucontext_t*>(raw_context);
    const uint32_t thread_id = static_cast<uint32_t>(syscall(SYS_gettid));

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char path[sizeof dump_prefix + 32];
    const int fd = create_dump_file(path, sizeof path, now);
    if (fd >= 0) {
        write_crash_minidump(fd, crash_system, signal_number, info, context, thread_id,
                             static_cast<uint32_t>(now.tv_sec));
        close(fd);
    }

    std::FILE* log = current_log_file ? current_log_file() : nullptr;
    if (log) {
        clock_gettime(CLOCK_REALTIME, &now);
        char line[sizeof path + 160];
        CrashText t = crash_text(line, sizeof line);
        append_line_stamp(t, now);
        text_append(t, "  CRASH: exception 0x");
        text_append_hex(t, static_cast<uint32_t>(signal_number), 8);
        text_append(t, " at ");
        text_append_hex(t, static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RIP]), 16);
        text_append(t, ", thread ");
        text_append_decimal(t, thread_id);
        text_append(t, ", dump ");
        text_append(t, path);
        text_append(t, "\n");
        // The log is flushed after every line, so its descriptor is current.
        write_all(fileno(log), line, t.length);
    }
    die_of(signal_number);
}

}  // namespace

void crash_prepare_thread() { thread_local AltStack stack; }

void install_crash_handler(const std::string& logs_directory, CrashLogFile log_file) {
    CrashText prefix = crash_text(dump_prefix, sizeof dump_prefix);
    text_append(prefix, logs_directory.c_str());
    text_append(prefix, "/crash_");

    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    utc_offset_seconds = local.tm_gmtoff;
    current_log_file = log_file;
    prepare_crash_system(crash_system);
    crash_prepare_thread();

    struct sigaction action {};
    action.sa_sigaction = crash_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // The crash signals stay blocked inside the handler: the kernel answers a
    // fault there with the default action at once.
    sigemptyset(&action.sa_mask);
    for (int s : crash_signals) sigaddset(&action.sa_mask, s);
    for (int s : crash_signals) sigaction(s, &action, nullptr);
}
