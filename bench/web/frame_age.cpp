// Frame age at the viewer, on the camera's own clock: the emulator stamps
// each frame's capture index k into the picture and writes its capture
// clock to the file VXCEMU_CLOCK names ("capture clock: frame K at SECONDS",
// steady clock), so
// the age of a picture is its arrival time minus the capture time of its
// frame. Reported: the age on arrival, and the age of the picture on screen
// averaged over time (between two arrivals the shown picture ages on),
// both as median and 95th percentile.
//   bench_web_frame_age PORT CLOCK_FILE SECONDS
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "emulator/stamp.h"
#include "platform/clock.h"
#include "web/http.h"

namespace {

struct ClockMark {
    int64_t frame;
    double seconds;
};

std::vector<ClockMark> read_capture_clock(const std::string& trace_file) {
    std::vector<ClockMark> marks;
    std::ifstream in(trace_file);
    std::string line;
    while (std::getline(in, line)) {
        long long k = 0;
        double seconds = 0;
        if (std::sscanf(line.c_str(), "capture clock: frame %lld at %lf", &k, &seconds) == 2)
            marks.push_back(ClockMark{k, seconds});
    }
    return marks;
}

// Capture time of frame k (stamps are k modulo 2^32; runs are far shorter).
double capture_time(const std::vector<ClockMark>& marks, int64_t k) {
    const ClockMark* mark = &marks.front();
    for (const ClockMark& m : marks) {
        if (m.frame <= k) mark = &m;
    }
    return mark->seconds + static_cast<double>(k - mark->frame) / 1000.0;
}

bool read_exactly(socket_handle s, char* into, std::size_t size) {
    while (size > 0) {
        int n = recv_some(s, into, static_cast<int32_t>(size));
        if (n <= 0) return false;
        into += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_web_frame_age PORT CLOCK_FILE SECONDS\n");
        return 2;
    }
    socket_handle s = connect_loopback(std::atoi(argv[1]));
    if (s == invalid_socket_handle) return 1;
    const std::string request = "GET /stream HTTP/1.1\r\n\r\n";
    send_all(s, request.data(), request.size());
    std::vector<char> header(120);
    if (!read_exactly(s, header.data(), header.size())) return 1;

    std::vector<std::pair<int64_t, double>> arrivals;  // stamp, arrival time
    int unreadable = 0;
    const double until = monotonic_seconds() + std::atof(argv[3]);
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

    std::vector<double> on_arrival;
    std::vector<double> on_screen;  // sampled every millisecond of the run
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        const double captured = capture_time(marks, arrivals[i].first);
        on_arrival.push_back(1000.0 * (arrivals[i].second - captured));
        if (i + 1 == arrivals.size()) break;
        for (double t = arrivals[i].second; t < arrivals[i + 1].second; t += 0.001) {
            on_screen.push_back(1000.0 * (t - captured));
        }
    }
    const double span = arrivals.back().second - arrivals.front().second;
    std::printf("pictures: %zu in %.1f s (%.2f a second; unreadable stamps: %d)\n",
                arrivals.size(), span, static_cast<double>(arrivals.size() - 1) / span,
                unreadable);
    std::printf("age on arrival: median %.1f ms, 95th percentile %.1f ms\n",
                percentile(on_arrival, 0.5), percentile(on_arrival, 0.95));
    std::printf("age on screen, over time: median %.1f ms, 95th percentile %.1f ms\n",
                percentile(on_screen, 0.5), percentile(on_screen, 0.95));
    return 0;
}
