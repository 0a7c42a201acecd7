// Call trace of the camera stand-in (VXCEMU_TRACE): one line per library
// call, the function's name, appended and flushed at once so that a test can
// read it while the program still runs. The capture clock goes to a file of
// its own (VXCEMU_CLOCK) in the same way.
//
// Threading: any thread may call these; the files are guarded by one mutex.
#ifndef VXCEMU_TRACE_H
#define VXCEMU_TRACE_H

#include <cstdint>
#include <string>

namespace vxcemu {

// Starts tracing to path (empty: stop tracing).
void trace_open(const std::string& path);
void trace_call(const char* name);

// Starts writing the capture clock to path (VXCEMU_CLOCK; empty: stop).
void capture_clock_open(const std::string& path);

// Makes the capture clock known: frame k is captured at the given time on
// the steady clock (CLOCK_MONOTONIC on Linux, the performance counter on
// Windows), in seconds, and every later frame j at that time + (j - k) ms.
// Written once, for frame 0, when a transfer starts.
void trace_capture_clock(uint64_t k, double seconds);

}  // namespace vxcemu

#endif
