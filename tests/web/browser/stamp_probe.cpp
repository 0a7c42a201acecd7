// The emulator's frame stamp for the browser tests, both ways:
//   stamp_probe FILE                       prints the stamp read from a whole
//                                          picture file (JPEG or PNG of any
//                                          size), -1 when none is found
//   stamp_probe --frames N W H FIRST      writes N raw 8-bit grey W x H
//                                          frames to standard output, frame i
//                                          stamped FIRST + i, for ffmpeg to
//                                          make clip fixtures of
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "emulator/stamp.h"

namespace {

int write_frames(int n, int width, int height, long long first) {
    cv::Mat frame(height, width, CV_8UC1);
    cv::RNG rng(7);
    for (int i = 0; i < n; ++i) {
        // Some fine detail, so that the frames compress about as the camera's do.
        rng.fill(frame, cv::RNG::NORMAL, cv::Scalar::all(110), cv::Scalar::all(4));
        const int x = width / 4 + (i * 3) % (width / 2);
        cv::circle(frame, cv::Point(x, height / 2), height / 6, cv::Scalar::all(230), cv::FILLED);
        vxcemu::write_frame_stamp(frame.data, width, height, static_cast<int>(frame.step),
                                  static_cast<uint32_t>(first + i));
        if (std::fwrite(frame.data, 1, frame.total(), stdout) != frame.total()) return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--frames") == 0) {
        return write_frames(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoll(argv[5]));
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: stamp_probe FILE | stamp_probe --frames N WIDTH HEIGHT FIRST\n");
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
