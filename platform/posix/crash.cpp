// Threading: crash_prepare_thread runs on the thread it prepares; each
// thread owns its alternate stack through a thread_local holder.
#include "platform/crash.h"

#include <signal.h>
#include <sys/mman.h>

namespace {

// 64 KiB: enough for the handler's frames plus the sanitizers' own use.
constexpr size_t alt_stack_size = 64 * 1024;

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
};

}  // namespace

void crash_prepare_thread() { thread_local AltStack stack; }

void install_crash_handler(const std::string&, CrashLogFile) { crash_prepare_thread(); }
