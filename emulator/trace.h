// Call trace of the camera stand-in (VXCEMU_TRACE): one line per library
// call, the function's name, appended and flushed at once so that a test can
// read it while the program still runs.
//
// Threading: any thread may call trace_call; the file is guarded by its own mutex.
#ifndef VXCEMU_TRACE_H
#define VXCEMU_TRACE_H

#include <string>

namespace vxcemu {

// Starts tracing to path (empty: stop tracing).
void trace_open(const std::string& path);
void trace_call(const char* name);

}  // namespace vxcemu

#endif
