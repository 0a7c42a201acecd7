// Frame age at the viewer, on the camera's own clock: the emulator stamps
// each frame's capture index k into the picture and writes its capture
// clock to the file VXCEMU_CLOCK names ("capture clock: frame K at SECONDS",
// steady clock), so the age of a picture is its arrival time minus the
// capture time of its frame.
//
//   bench_web_frame_age PORT CLOCK_FILE SECONDS [--wait-for-server] [--ages FILE]
//
// With --wait-for-server it connects as soon as the server listens (it
// tries again every millisecond for up to 60 s), which is when a viewer
// sees the start of a run. Reported: the age on arrival over the whole run
// and over its first 3 s (median, 95th percentile, maximum), the oldest
// picture after the first 0.5 s, and the age on screen averaged over time.
// --ages writes one line per picture: seconds since connecting, age in ms,
// the frame's capture index.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "capture_clock.h"
#include "emulator/stamp.h"
#include "platform/clock.h"
#include "web/http.h"

namespace {

bool read_exactly(socket_handle s, char* into, std::size_t size) {
    while (size > 0) {
        int n = recv_some(s, into, static_cast<int32_t>(size));
        if (n <= 0) return false;
        into += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

socket_handle connect_to(int port, bool wait_for_server) {
    const double until = monotonic_seconds() + (wait_for_server ? 60.0 : 0.0);
    for (;;) {
        socket_handle s = connect_loopback(port);
        if (s != invalid_socket_handle || monotonic_seconds() > until) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: bench_web_frame_age PORT CLOCK_FILE SECONDS [--wait-for-server] "
                     "[--ages FILE]\n");
        return 2;
    }
    bool wait_for_server = false;
    const char* ages_file = nullptr;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wait-for-server") == 0) wait_for_server = true;
        if (std::strcmp(argv[i], "--ages") == 0 && i + 1 < argc) ages_file = argv[++i];
    }
    socket_handle s = connect_to(std::atoi(argv[1]), wait_for_server);
    if (s == invalid_socket_handle) {
        std::fprintf(stderr, "cannot connect to port %s\n", argv[1]);
        return 1;
    }
    const double connected = monotonic_seconds();
    const std::string request = "GET /stream HTTP/1.1\r\n\r\n";
    send_all(s, request.data(), request.size());
    std::vector<char> header(120);
    if (!read_exactly(s, header.data(), header.size())) return 1;

    std::vector<std::pair<int64_t, double>> arrivals;  // stamp, arrival time
    int unreadable = 0;
    const double until = connected + std::atof(argv[3]);
    std::vector<uchar> jpeg;
    while (monotonic_seconds() < until) {
        std::string head;
        char c;
        while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
            if (!read_exactly(s, &c, 1)) break;
            head += c;
        }
        std::size_t at = head.find("Content-Length: ");
        if (at == std::string::npos) break;
        jpeg.resize(std::stoul(head.substr(at + 16)));
        if (!read_exactly(s, reinterpret_cast<char*>(jpeg.data()), jpeg.size())) break;
        const double arrival = monotonic_seconds();
        if (!read_exactly(s, &c, 1) || !read_exactly(s, &c, 1)) break;
        cv::Mat grey = cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE);
        int64_t k = grey.empty() ? -1
                                 : read_frame_stamp(grey.data, grey.cols, grey.rows,
                                                    static_cast<int>(grey.step));
        if (k < 0) {
            ++unreadable;
            continue;
        }
        arrivals.emplace_back(k, arrival);
    }
    close_socket(s);
    const std::vector<ClockMark> marks = read_capture_clock(argv[2]);
    if (arrivals.size() < 2 || marks.empty()) {
        std::fprintf(stderr, "no readable pictures, or no capture clock in %s\n", argv[2]);
        return 1;
    }

    std::FILE* ages = ages_file ? std::fopen(ages_file, "w") : nullptr;
    std::vector<double> on_arrival, first_seconds, after_half_second;
    std::vector<double> on_screen;  // sampled every millisecond of the run
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        const double captured = capture_time(marks, arrivals[i].first);
        const double since_connect = arrivals[i].second - connected;
        const double age = 1000.0 * (arrivals[i].second - captured);
        on_arrival.push_back(age);
        if (since_connect < 3.0) first_seconds.push_back(age);
        if (since_connect >= 0.5) after_half_second.push_back(age);
        if (ages) {
            std::fprintf(ages, "%.4f %.1f %lld\n", since_connect, age,
                         static_cast<long long>(arrivals[i].first));
        }
        if (i + 1 == arrivals.size()) break;
        for (double t = arrivals[i].second; t < arrivals[i + 1].second; t += 0.001) {
            on_screen.push_back(1000.0 * (t - captured));
        }
    }
    if (ages) std::fclose(ages);
    const double span = arrivals.back().second - arrivals.front().second;
    std::printf("pictures: %zu in %.1f s (%.2f a second; unreadable stamps: %d; first after %.3f s)\n",
                arrivals.size(), span, static_cast<double>(arrivals.size() - 1) / span, unreadable,
                arrivals.front().second - connected);
    print_figures("age on arrival", figures_of(on_arrival));
    print_figures("age on arrival, first 3 s", figures_of(first_seconds));
    print_figures("age on arrival, after 0.5 s", figures_of(after_half_second));
    const AgeFigures screen = figures_of(on_screen);
    std::printf("age on screen, over time: median %.1f ms, p95 %.1f ms\n", screen.median,
                screen.p95);
    return 0;
}
