// Reads a screenshot: prints "WIDTH HEIGHT", then "B G R" for each x,y
// argument, then the frame stamp read from the canvas's picture area
// (-1 when none). A picture smaller than the canvas (a stream JPEG) is read
// whole.
#include <cstdio>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "emulator/stamp.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: png_probe FILE [X,Y ...]\n");
        return 2;
    }
    cv::Mat shot = cv::imread(argv[1], cv::IMREAD_COLOR);
    if (shot.empty()) {
        std::fprintf(stderr, "png_probe: cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("%d %d\n", shot.cols, shot.rows);
    for (int i = 2; i < argc; ++i) {
        int x = 0, y = 0;
        if (std::sscanf(argv[i], "%d,%d", &x, &y) != 2 || x < 0 || y < 0 || x >= shot.cols ||
            y >= shot.rows) {
            std::fprintf(stderr, "png_probe: bad point %s\n", argv[i]);
            return 2;
        }
        cv::Vec3b p = shot.at<cv::Vec3b>(y, x);
        std::printf("%d %d %d\n", p[0], p[1], p[2]);
    }
    long long stamp = -1;
    const cv::Rect picture_area(20, 20, 1000, 750);
    if (shot.cols >= picture_area.br().x && shot.rows >= picture_area.br().y) {
        cv::Mat grey;
        cv::cvtColor(shot(picture_area), grey, cv::COLOR_BGR2GRAY);
        stamp = read_frame_stamp(grey.data, grey.cols, grey.rows, static_cast<int>(grey.step));
    } else {
        cv::Mat grey;
        cv::cvtColor(shot, grey, cv::COLOR_BGR2GRAY);
        stamp = read_frame_stamp(grey.data, grey.cols, grey.rows, static_cast<int>(grey.step));
    }
    std::printf("%lld\n", stamp);
    return 0;
}
