// The zoom step of the shown picture on the emulator's 800 x 600 picture:
// the CPU of the calling thread (the control loop's, in the program) per new
// picture at zoom 2 and 4, beside the window's own scaling of the picture
// to its picture area, which every picture costs at any zoom. The control
// loop makes at most one zoomed picture per new picture and only for a show
// (at most 60 a second) or a stream slot (20 a second): the CPU time per
// picture times 80 bounds the zoom's share of a core.   bench_zoom
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "app/zoom.h"

namespace {

cv::Mat camera_picture() {
    cv::Mat picture(600, 800, CV_8UC1);
    cv::randu(picture, 0, 255);
    cv::GaussianBlur(picture, picture, cv::Size(5, 5), 0);
    return picture;
}

void BM_ZoomedPicture(benchmark::State& st) {
    const cv::Mat processed = camera_picture();
    ZoomView view;
    view.level = static_cast<int>(st.range(0));
    view.centre_x = 300;
    view.centre_y = 200;
    ZoomedPicture zoomed;
    uint64_t generation = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(zoomed_picture(zoomed, processed, ++generation, view).data);
    }
}
BENCHMARK(BM_ZoomedPicture)->Arg(1)->Arg(2)->Arg(4);

// The same picture again: the cache answers.
void BM_ZoomedPictureUnchanged(benchmark::State& st) {
    const cv::Mat processed = camera_picture();
    ZoomView view;
    view.level = 4;
    ZoomedPicture zoomed;
    for (auto _ : st) benchmark::DoNotOptimize(zoomed_picture(zoomed, processed, 1, view).data);
}
BENCHMARK(BM_ZoomedPictureUnchanged);

// The window's scaling of any picture to its 1000 x 750 picture area.
void BM_WindowScaling(benchmark::State& st) {
    const cv::Mat processed = camera_picture();
    cv::Mat resized;
    for (auto _ : st) {
        cv::resize(processed, resized, cv::Size(1000, 750), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(resized.data);
    }
}
BENCHMARK(BM_WindowScaling);

}  // namespace

BENCHMARK_MAIN();
