// Test program: starts the run log and the crash handler as the program
// does, then crashes the way argv[1] says. Built without the undefined-
// behaviour checks, so that the null write and the division by zero reach
// the handler as the signals they are rather than as a sanitizer's report. argv[2]: "closed" closes the run log first; "unwritable" makes the
// logs folder read-only (and drops root, which would ignore that) first.
// Kinds that do not crash: "exit" ends normally, "wait" waits to be killed.
// "camera_thread" overflows the stack inside on_frame on a thread that only
// the camera library would own (the program never prepares it).
#include <alloca.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "camera/camera.h"
#include "camera/record_store.h"
#include "diag/crash_dump.h"
#include "diag/run_log.h"
#include "platform/crash.h"

namespace {

volatile int zero = 0;
volatile int no_limit = 1 << 30;
int* volatile null_pointer = nullptr;

__attribute__((noinline)) void crash_by_null_write() { *null_pointer = 42; }

__attribute__((noinline)) int crash_by_divide() { return 7 / zero; }

__attribute__((noinline)) void crash_by_illegal_instruction() { __builtin_trap(); }

__attribute__((noinline)) void crash_by_abort() { std::abort(); }

__attribute__((noinline)) void crash_by_exception() { throw std::runtime_error("nobody catches this"); }

// Deep recursion with a frame that the optimiser cannot fold away.
__attribute__((noinline)) int crash_by_overflow(int depth) {
    volatile char frame[64];
    frame[depth % 64] = static_cast<char>(depth);
    if (depth >= no_limit) return 0;
    return crash_by_overflow(depth + 1) + frame[0];
}

void crash_on_connection_thread() {
    std::thread worker([] {
        crash_prepare_thread();
        crash_by_null_write();
    });
    worker.join();
}

__attribute__((noinline)) uintptr_t stack_pointer() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

struct CameraThread {
    CameraState camera;
    uint8_t bytes[64] = {};
    VXC_XferRecord record{};
};

// Eats the thread's stack down to a few hundred bytes above its end, then
// delivers a frame: on_frame and what it calls run off the end.
__attribute__((noinline)) void frame_at_stack_end(CameraThread& t, uintptr_t stack_low) {
    const uintptr_t margin = 192;
    for (;;) {
        const uintptr_t left = stack_pointer() - stack_low;
        if (left <= margin) break;
        const size_t step = left - margin < 4096 ? left - margin : 4096;
        volatile char* eaten = static_cast<volatile char*>(alloca(step));
        eaten[0] = 0;
    }
    on_frame(&t.record, &t.camera);
}

void* camera_thread_main(void* arg) {
    CameraThread& t = *static_cast<CameraThread*>(arg);
    on_frame(&t.record, &t.camera);  // the first frame, with the stack to spare
    log_line("crash child: %u frame(s) taken", static_cast<unsigned>(frame_counts(*t.camera.store).received));
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    void* low = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    frame_at_stack_end(t, reinterpret_cast<uintptr_t>(low));
    return nullptr;
}

// A thread of a small stack of its own, as a library would start it.
void crash_on_camera_thread() {
    static CameraThread t;
    size_record_store(*t.camera.store, 0, sizeof t.bytes);
    t.record.data = t.bytes;
    t.record.size = sizeof t.bytes;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attr, camera_thread_main, &t) != 0) return;
    pthread_join(thread, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* kind = argv[1];
    const char* mode = argc > 2 ? argv[2] : "";
    // Line by line, as on a terminal, so that the captured console shows
    // every line that was written before the crash.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    init_run_log();
    install_crash_dump_filter();
    log_line("crash child: %s %s", kind, mode);
    if (std::strcmp(mode, "closed") == 0) close_run_log();
    if (std::strcmp(mode, "unwritable") == 0) {
        chmod(logs_directory().c_str(), 0555);
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 3;
    }
    if (std::strcmp(kind, "null_write") == 0) crash_by_null_write();
    if (std::strcmp(kind, "divide_by_zero") == 0) return crash_by_divide();
    if (std::strcmp(kind, "illegal_instruction") == 0) crash_by_illegal_instruction();
    if (std::strcmp(kind, "abort") == 0) crash_by_abort();
    if (std::strcmp(kind, "unhandled_exception") == 0) crash_by_exception();
    if (std::strcmp(kind, "connection_thread") == 0) crash_on_connection_thread();
    if (std::strcmp(kind, "stack_overflow") == 0) return crash_by_overflow(0);
    if (std::strcmp(kind, "camera_thread") == 0) crash_on_camera_thread();
    if (std::strcmp(kind, "exit") == 0) {
        log_line("crash child: end");
        close_run_log();
        return 0;
    }
    if (std::strcmp(kind, "wait") == 0) {
        log_line("crash child: waiting");
        for (;;) pause();
    }
    return 4;
}
