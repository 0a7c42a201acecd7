// Preloaded into the program by picture_age.py --path: marks each frame on
// its way from the camera library to the stream, so that a picture's age
// can be split into the stages it spent. It wraps three calls:
//   the transfer callback   "deliver SEQUENCE T"   the library hands a frame over
//   VXC_DecodeDataMultiThread "decode K T"           the loop has decoded frame K
//   cv::imencode            "encode K T0 T1"       the loop encodes frame K for the stream
// K is the emulator's stamp read from the decoded or encoded picture, T the
// steady clock in seconds. The lines go to the file SLATEVIEW_PATH_TRACE
// names when the program ends. Decodes on one thread (the clip saver's)
// are not marked.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/vxclib.h"
#include "emulator/stamp.h"

namespace {

// The steady clock, as the emulator's capture clock and the program use it.
double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Mark {
    char what;  // 'd'eliver, 'D'ecode, 'e'ncode
    int64_t k;
    double t0, t1;
};

std::mutex marks_mutex;
std::vector<Mark>* marks = new std::vector<Mark>;  // kept past exit for late callbacks

void mark(char what, int64_t k, double t0, double t1) {
    std::lock_guard<std::mutex> lock(marks_mutex);
    marks->push_back(Mark{what, k, t0, t1});
}

void write_marks() {
    const char* path = std::getenv("SLATEVIEW_PATH_TRACE");
    if (path == nullptr) return;
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) return;
    std::lock_guard<std::mutex> lock(marks_mutex);
    for (const Mark& m : *marks) {
        if (m.what == 'd') std::fprintf(out, "deliver %lld %.6f\n", static_cast<long long>(m.k), m.t0);
        if (m.what == 'D') std::fprintf(out, "decode %lld %.6f\n", static_cast<long long>(m.k), m.t0);
        if (m.what == 'e')
            std::fprintf(out, "encode %lld %.6f %.6f\n", static_cast<long long>(m.k), m.t0, m.t1);
    }
    std::fclose(out);
}

template <typename F>
F next_definition(const char* name) {
    static const int registered = std::atexit(write_marks);
    (void)registered;
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

VXC_FrameCallback program_callback = nullptr;

void traced_callback(const VXC_XferRecord* record, void* user) {
    if (record != nullptr) mark('d', record->sequence, monotonic_seconds(), 0);
    program_callback(record, user);
}

}  // namespace

extern "C" int32_t VXC_BeginXferData(VXC_HANDLE handle, VXC_FrameCallback callback, void* user) {
    using Begin = int32_t (*)(VXC_HANDLE, VXC_FrameCallback, void*);
    static const Begin next = next_definition<Begin>("VXC_BeginXferData");
    program_callback = callback;
    return next(handle, traced_callback, user);
}

extern "C" int32_t VXC_DecodeDataMultiThread(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width,
                                             uint32_t height, uint32_t line_bytes, const uint8_t* src,
                                             const uint8_t* quant_table, uint32_t threads) {
    using Decode = int32_t (*)(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                               const uint8_t*, const uint8_t*, uint32_t);
    static const Decode next = next_definition<Decode>("VXC_DecodeDataMultiThread");
    const int32_t code = next(dst, x, y, width, height, line_bytes, src, quant_table, threads);
    if (threads > 1) {
        const double done = monotonic_seconds();
        const int64_t k = read_frame_stamp(dst, static_cast<int>(width), static_cast<int>(height),
                                           static_cast<int>(line_bytes));
        mark('D', k, done, 0);
    }
    return code;
}

namespace cv {

bool imencode(const String& ext, InputArray img, std::vector<uchar>& buf, const std::vector<int>& params) {
    using Encode = bool (*)(const String&, InputArray, std::vector<uchar>&, const std::vector<int>&);
    static const Encode next = next_definition<Encode>(
        "_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERSt6"
        "vectorIhSaIhEERKSB_IiSaIiEE");
    const double start = monotonic_seconds();
    const Mat picture = img.getMat();
    int64_t k = -1;
    if (picture.type() == CV_8UC1) {
        k = read_frame_stamp(picture.data, picture.cols, picture.rows, static_cast<int>(picture.step));
    }
    const bool ok = next(ext, img, buf, params);
    mark('e', k, start, monotonic_seconds());
    return ok;
}

}  // namespace cv
