// Stream viewers for the fan-out benchmark: N viewers connect at once to a
// running program and read its stream for SECONDS each.
//   bench_web_fanout_viewers PORT N SECONDS
// Prints, over the viewers: pictures a second (median and slowest), time
// from connecting to the first whole picture (median and slowest), and how
// many viewers got no stream at all.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "web/http.h"

namespace {

struct ViewerResult {
    bool ok = false;
    double first_picture = 0;  // seconds after connecting
    double pictures_per_second = 0;
};

bool read_exactly(socket_handle s, char* into, std::size_t size) {
    while (size > 0) {
        int n = recv_some(s, into, static_cast<int32_t>(size));
        if (n <= 0) return false;
        into += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void view(int32_t port, double seconds, std::atomic<bool>& go, ViewerResult& result) {
    std::vector<char> buffer(1 << 20);
    while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double connected = monotonic_seconds();
    socket_handle s = connect_loopback(port);
    if (s == invalid_socket_handle) return;
    const std::string request = "GET /stream HTTP/1.1\r\n\r\n";
    send_all(s, request.data(), request.size());
    int pictures = 0;
    double first = 0;
    double last = 0;
    if (read_exactly(s, buffer.data(), 120)) {
        while (monotonic_seconds() - connected < seconds) {
            std::string head;
            char c;
            while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
                if (!read_exactly(s, &c, 1)) break;
                head += c;
            }
            std::size_t at = head.find("Content-Length: ");
            if (at == std::string::npos) break;
            std::size_t length = std::stoul(head.substr(at + 16)) + 2;
            if (length > buffer.size() || !read_exactly(s, buffer.data(), length)) break;
            last = monotonic_seconds();
            if (pictures++ == 0) first = last;
        }
    }
    close_socket(s);
    if (pictures < 2) return;
    result.ok = true;
    result.first_picture = first - connected;
    result.pictures_per_second = (pictures - 1) / (last - first);
}

double at(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_web_fanout_viewers PORT N SECONDS\n");
        return 2;
    }
    net_startup();
    const int32_t port = std::atoi(argv[1]);
    const int n = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    std::vector<ViewerResult> results(static_cast<std::size_t>(n));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) threads.emplace_back(view, port, seconds, std::ref(go),
                                                     std::ref(results[static_cast<std::size_t>(i)]));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all threads waiting
    go = true;
    for (std::thread& t : threads) t.join();

    std::vector<double> rates;
    std::vector<double> firsts;
    for (const ViewerResult& r : results) {
        if (!r.ok) continue;
        rates.push_back(r.pictures_per_second);
        firsts.push_back(1000.0 * r.first_picture);
    }
    std::printf("viewers %d: failed %d", n, n - static_cast<int>(rates.size()));
    if (!rates.empty()) {
        std::printf(", pictures/s median %.2f slowest %.2f, first picture median %.0f ms "
                    "slowest %.0f ms",
                    at(rates, 0.5), at(rates, 0.0), at(firsts, 0.5), at(firsts, 1.0));
    }
    std::printf("\n");
    return 0;
}
