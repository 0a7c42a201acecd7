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
    // Buffered parsing: the viewers share the machine with the program, so
    // they make one receive per segment, not per byte.
    std::string pending;
    std::size_t header_left = 120;
    while (monotonic_seconds() - connected < seconds) {
        int n = recv_some(s, buffer.data(), static_cast<int32_t>(buffer.size()));
        if (n <= 0) break;
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        if (header_left > 0) {
            std::size_t take = std::min(header_left, pending.size());
            pending.erase(0, take);
            header_left -= take;
        }
        std::size_t used = 0;
        while (true) {
            std::size_t end = pending.find("\r\n\r\n", used);
            if (end == std::string::npos) break;
            std::size_t at = pending.find("Content-Length: ", used);
            if (at == std::string::npos || at > end) break;
            std::size_t size = std::strtoul(pending.c_str() + at + 16, nullptr, 10);
            if (pending.size() < end + 4 + size + 2) break;
            used = end + 4 + size + 2;
            last = monotonic_seconds();
            if (pictures++ == 0) first = last;
        }
        pending.erase(0, used);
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
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back(view, port, seconds, std::ref(go), std::ref(results[i]));
    }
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
