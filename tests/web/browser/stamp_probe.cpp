// Prints the emulator's frame stamp read from a whole picture file (JPEG or
// PNG of any size), -1 when none is found.
#include <cstdio>

#include <opencv2/imgcodecs.hpp>

#include "emulator/stamp.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stamp_probe FILE\n");
        return 2;
    }
    const cv::Mat grey = cv::imread(argv[1], cv::IMREAD_GRAYSCALE);
    if (grey.empty()) {
        std::fprintf(stderr, "stamp_probe: cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(read_frame_stamp(
                              grey.data, grey.cols, grey.rows, static_cast<int>(grey.step))));
    return 0;
}
