// Preloaded into the program by fanout.sh: counts the control loop's key
// polls (one per iteration) and writes the count to the file named by
// SLATEVIEW_LOOP_COUNT, so the loop's rate can be read from outside.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace cv {

int waitKeyEx(int delay) {
    using Poll = int (*)(int);
    static const Poll next = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "_ZN2cv9waitKeyExEi"));
    static std::FILE* const out = [] {
        const char* path = std::getenv("SLATEVIEW_LOOP_COUNT");
        return path ? std::fopen(path, "w") : nullptr;
    }();
    static unsigned long long count = 0;
    // Main thread only, like the loop itself.
    if (out && ++count % 20 == 0) {
        std::rewind(out);
        std::fprintf(out, "%llu\n", count);
        std::fflush(out);
    }
    return next(delay);
}

}  // namespace cv
