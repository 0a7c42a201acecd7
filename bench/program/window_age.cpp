// Picture age in the operator window, on the camera's own clock: the
// window's picture area is read back from the X server as often as it
// answers, the emulator's stamp is read from it, and the age of what the
// screen showed at that moment is the middle of the read minus the capture
// time of the stamped frame (the clock file VXCEMU_CLOCK names).
//
//   bench_window_age CLOCK_FILE SECONDS [--ages FILE]
//
// DISPLAY names the program's X server. It waits for the window (up to
// 120 s) and for the first readable stamp, then samples for SECONDS and
// reports the age over the whole span and over its first 3 s (median,
// 95th percentile, maximum). --ages writes one line per sample: seconds
// since the first stamp, age in ms, the frame's capture index.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture_clock.h"
#include "emulator/stamp.h"
#include "platform/clock.h"

namespace {

const char* const window_title = "VIRELUX TQ-3 - tablet record and play";
// The canvas and its picture area, as the window draws them letterboxed.
const int canvas_width = 1440, canvas_height = 800;
const int area_x = 20, area_y = 20, area_width = 1000, area_height = 750;

Window find_window(Display* display, Window under) {
    char* name = nullptr;
    if (XFetchName(display, under, &name) && name != nullptr) {
        const bool found = std::strcmp(name, window_title) == 0;
        XFree(name);
        if (found) return under;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) found = find_window(display, children[i]);
    if (children) XFree(children);
    return found;
}

struct Sample {
    double at;  // middle of the read, monotonic seconds
    int64_t k;
};

// The picture area's stamp, or -1: the area is where the canvas puts it,
// scaled to the window's size and centred as the letterbox does.
Sample read_sample(Display* display, Window window, std::vector<uint8_t>& grey) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return {0, -1};
    const double scale = std::min(static_cast<double>(a.width) / canvas_width,
                                  static_cast<double>(a.height) / canvas_height);
    const int x0 = static_cast<int>((a.width - canvas_width * scale) / 2 + area_x * scale);
    const int y0 = static_cast<int>((a.height - canvas_height * scale) / 2 + area_y * scale);
    const int w = static_cast<int>(area_width * scale), h = static_cast<int>(area_height * scale);
    if (w < 64 || h < 48) return {0, -1};
    const double before = monotonic_seconds();
    XImage* image = XGetImage(display, window, x0, y0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    const double after = monotonic_seconds();
    if (image == nullptr) return {0, -1};
    grey.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A grey picture: every channel holds the level; green will do.
            grey[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>((XGetPixel(image, x, y) & image->green_mask) >> 8);
        }
    }
    XDestroyImage(image);
    return {(before + after) / 2, read_frame_stamp(grey.data(), w, h, w)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_window_age CLOCK_FILE SECONDS [--ages FILE]\n");
        return 2;
    }
    const char* ages_file = nullptr;
    for (int i = 3; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--ages") == 0) ages_file = argv[i + 1];
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "bench_window_age: cannot open the display\n");
        return 1;
    }
    Window window = 0;
    std::vector<uint8_t> grey;
    std::vector<Sample> samples;
    const double give_up = monotonic_seconds() + 120.0;
    while (samples.empty() && monotonic_seconds() < give_up) {
        if (window == 0) window = find_window(display, DefaultRootWindow(display));
        if (window != 0) {
            Sample s = read_sample(display, window, grey);
            if (s.k >= 0) samples.push_back(s);
        }
        if (samples.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (samples.empty()) {
        std::fprintf(stderr, "bench_window_age: no window with a readable picture\n");
        return 1;
    }
    const double first = samples.front().at;
    const double until = first + std::atof(argv[2]);
    int unreadable = 0;
    while (monotonic_seconds() < until) {
        Sample s = read_sample(display, window, grey);
        if (s.k < 0) {
            ++unreadable;
            continue;
        }
        samples.push_back(s);
    }
    XCloseDisplay(display);

    const std::vector<ClockMark> marks = read_capture_clock(argv[1]);
    if (marks.empty()) {
        std::fprintf(stderr, "bench_window_age: no capture clock in %s\n", argv[1]);
        return 1;
    }
    std::FILE* ages = ages_file ? std::fopen(ages_file, "w") : nullptr;
    std::vector<double> all, first_seconds;
    for (const Sample& s : samples) {
        const double age = 1000.0 * (s.at - capture_time(marks, s.k));
        all.push_back(age);
        if (s.at - first < 3.0) first_seconds.push_back(age);
        if (ages) std::fprintf(ages, "%.4f %.1f %lld\n", s.at - first, age, static_cast<long long>(s.k));
    }
    if (ages) std::fclose(ages);
    std::printf("window samples: %zu in %.1f s (unreadable: %d)\n", samples.size(),
                samples.back().at - first, unreadable);
    print_figures("window age", figures_of(all));
    print_figures("window age, first 3 s", figures_of(first_seconds));
    return 0;
}
