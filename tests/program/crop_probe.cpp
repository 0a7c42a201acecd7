// Compares part of one picture, scaled to the size of part of another, with
// that part: prints the mean absolute difference of their grey levels.
//   crop_probe A X Y W H B X Y W H
#include <cstdio>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

bool read_part(char** argv, cv::Mat& part) {
    const cv::Mat picture = cv::imread(argv[0], cv::IMREAD_GRAYSCALE);
    const cv::Rect rect(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (picture.empty() || rect.empty() || (rect & cv::Rect(0, 0, picture.cols, picture.rows)) != rect) {
        std::fprintf(stderr, "crop_probe: cannot take %dx%d at %d,%d of %s\n", rect.width, rect.height, rect.x,
                     rect.y, argv[0]);
        return false;
    }
    part = picture(rect);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 11) {
        std::fprintf(stderr, "usage: crop_probe A X Y W H B X Y W H\n");
        return 2;
    }
    cv::Mat a, b, scaled, difference;
    if (!read_part(argv + 1, a) || !read_part(argv + 6, b)) return 1;
    cv::resize(a, scaled, b.size(), 0, 0, cv::INTER_LINEAR);
    cv::absdiff(scaled, b, difference);
    std::printf("%.3f\n", cv::mean(difference)[0]);
    return 0;
}
