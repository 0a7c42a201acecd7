// Writes a minidump (the Windows crash dump format, as debuggers read it for
// Linux processes too) of the crashing thread from inside a signal handler.
#ifndef PLATFORM_POSIX_CRASH_MINIDUMP_H
#define PLATFORM_POSIX_CRASH_MINIDUMP_H

#include <signal.h>
#include <ucontext.h>

#include <cstdint>

// What the dump says about the machine; gathered once before any crash, since
// uname and the processor query are not for a signal handler.
struct CrashSystem {
    uint32_t major_version;
    uint32_t minor_version;
    uint32_t build_number;
    char description[512];  // "Linux RELEASE VERSION MACHINE"
    uint8_t processor_count;
    uint16_t processor_level;
    uint16_t processor_revision;
    char vendor_id[12];
    uint32_t version_information;
    uint32_t feature_information;
    uint32_t amd_extended_features;
};

void prepare_crash_system(CrashSystem& system);

// Streams: system info, the crashing thread with its context and stack, the
// exception, the loaded modules, the process status and the memory map.
// Async-signal-safe; one call per process (it uses static storage).
bool write_crash_minidump(int fd, const CrashSystem& system, int signal_number,
                          const siginfo_t* info, const ucontext_t* context, uint32_t thread_id,
                          uint32_t time_stamp);

#endif
