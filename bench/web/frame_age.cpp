// Frame age at the viewer: the emulator stamps each frame's capture index k
// into the picture, and frame k is captured k ms after the transfer began.
// For every picture a viewer receives, the age is its arrival time minus
// (transfer start + k ms). The emulator's clock starts only after its
// set-up, some time after the program's "VXC_BeginXferData" log line, so
// ages against that line are upper bounds. Ages against the freshest
// picture of the run (arrival - k smallest) show the spread without that
// offset.
//   bench_web_frame_age PORT LOG_FILE SECONDS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "emulator/stamp.h"
#include "web/http.h"

namespace {

double epoch_ms_now() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
           1000.0;
}

// "YYYY-MM-DD hh:mm:ss.mmm  VXC_BeginXferData: 0" in local time.
double transfer_start_ms(const std::string& log_file) {
    std::ifstream in(log_file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("VXC_BeginXferData") == std::string::npos) continue;
        std::tm t{};
        int ms = 0;
        if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                        &t.tm_hour, &t.tm_min, &t.tm_sec, &ms) != 7)
            return -1;
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        t.tm_isdst = -1;
        return static_cast<double>(std::mktime(&t)) * 1000.0 + ms;
    }
    return -1;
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
        std::fprintf(stderr, "usage: bench_web_frame_age PORT LOG_FILE SECONDS\n");
        return 2;
    }
    double start = transfer_start_ms(argv[2]);
    if (start < 0) {
        std::fprintf(stderr, "no VXC_BeginXferData line in %s\n", argv[2]);
        return 1;
    }
    socket_handle s = connect_loopback(std::atoi(argv[1]));
    if (s == invalid_socket_handle) return 1;
    const std::string request = "GET /stream HTTP/1.1\r\n\r\n";
    send_all(s, request.data(), request.size());
    std::vector<char> header(120);
    if (!read_exactly(s, header.data(), header.size())) return 1;

    std::vector<double> ages;
    int unreadable = 0;
    const double until = epoch_ms_now() + 1000.0 * std::atof(argv[3]);
    std::vector<uchar> jpeg;
    while (epoch_ms_now() < until) {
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
        double arrival = epoch_ms_now();
        if (!read_exactly(s, &c, 1) || !read_exactly(s, &c, 1)) break;
        cv::Mat grey = cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE);
        int64_t k = grey.empty() ? -1
                                 : read_frame_stamp(grey.data, grey.cols, grey.rows,
                                                    static_cast<int>(grey.step));
        if (k < 0) {
            ++unreadable;
            continue;
        }
        ages.push_back(arrival - (start + static_cast<double>(k)));
    }
    close_socket(s);
    if (ages.empty()) {
        std::fprintf(stderr, "no readable picture\n");
        return 1;
    }
    std::printf("pictures: %zu (unreadable stamps: %d)\n", ages.size(), unreadable);
    std::printf("age against the transfer start (upper bound): median %.1f ms, 95th percentile "
                "%.1f ms\n",
                percentile(ages, 0.5), percentile(ages, 0.95));
    const double freshest = percentile(ages, 0.0);
    std::vector<double> spread;
    for (double a : ages) spread.push_back(a - freshest);
    std::printf("age above the freshest picture: median %.1f ms, 95th percentile %.1f ms, max "
                "%.1f ms\n",
                percentile(spread, 0.5), percentile(spread, 0.95), percentile(spread, 1.0));
    return 0;
}
