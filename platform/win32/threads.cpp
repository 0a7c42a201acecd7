/*
 * Counts processors from the process's affinity mask and lowers the calling thread's own priority.
 */
#include "platform/threads.h"

#include <windows.h>

unsigned usable_processor_count() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 1;
    unsigned count = 0;
    // Each step clears the lowest set bit, so binary 1011 takes three steps and counts 3.
    for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
    return count > 0 ? count : 1;
}

bool lower_thread_priority() {
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0;
}
