// The remote under a booth's load: against a running program, DOWNLOADS
// clients download a saved clip over 1.5 Mbit/s links (throttled here, on
// the client side: a small receive buffer read at that rate; a finished
// download starts again), STALLED clients request the clip and never read,
// and VIEWERS read the stream. Meanwhile one client asks "/state" and
// "/cmd?c=hello" (well formed, ignored by the loop) in turn, 50 times a
// second, each with a 2 s limit. Prints the latency of each (median, 99th
// percentile, slowest) and the requests that got no answer in time.
//   bench_web_serving_load --write-clip PATH   (about 16 MB, for the logs folder)
//   bench_web_serving_load PORT CLIP_NAME SECONDS [DOWNLOADS STALLED VIEWERS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "platform/clock.h"
#include "web/http.h"

namespace {

const double link_bytes_per_second = 1.5e6 / 8;
const int32_t link_receive_buffer = 16 * 1024;

bool write_clip(const char* path) {
    cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           30.0, cv::Size(800, 600), true);
    if (!writer.isOpened()) return false;
    cv::Mat frame(600, 800, CV_8UC3);
    cv::RNG rng(5);
    for (int i = 0; i < 40; ++i) {
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
        writer.write(frame);
    }
    return true;
}

socket_handle ask(int32_t port, const std::string& target, int32_t receive_buffer) {
    socket_handle s = connect_loopback(port, receive_buffer);
    if (s == invalid_socket_handle) return s;
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: booth\r\n\r\n";
    if (!send_all(s, request.data(), request.size())) {
        close_socket(s);
        return invalid_socket_handle;
    }
    return s;
}

// Reads at the link's rate until stop; a download that ends starts again.
void download(int32_t port, const std::string& target, const std::atomic<bool>& stop,
              std::atomic<uint64_t>& bytes) {
    std::vector<char> buffer(4096);
    while (!stop.load()) {
        socket_handle s = ask(port, target, link_receive_buffer);
        if (s == invalid_socket_handle) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        const double start = monotonic_seconds();
        uint64_t got = 0;
        while (!stop.load()) {
            // Never ahead of the link.
            const double due = start + got / link_bytes_per_second;
            const double now = monotonic_seconds();
            if (due > now) {
                std::this_thread::sleep_for(std::chrono::duration<double>(due - now));
                continue;
            }
            const int n = recv_some(s, buffer.data(), static_cast<int32_t>(buffer.size()));
            if (n <= 0) break;
            got += static_cast<uint64_t>(n);
            bytes += static_cast<uint64_t>(n);
        }
        close_socket(s);
    }
}

void view(int32_t port, const std::atomic<bool>& stop, std::atomic<uint64_t>& bytes) {
    std::vector<char> buffer(1 << 16);
    socket_handle s = ask(port, "/stream", 0);
    if (s == invalid_socket_handle) return;
    while (!stop.load()) {
        const int n = recv_some(s, buffer.data(), static_cast<int32_t>(buffer.size()));
        if (n <= 0) break;
        bytes += static_cast<uint64_t>(n);
    }
    close_socket(s);
}

// Seconds for the whole answer, or a negative value when none came within
// 2 s.
double timed_request(int32_t port, const std::string& target) {
    const double start = monotonic_seconds();
    socket_handle s = ask(port, target, 0);
    if (s == invalid_socket_handle) return -1.0;
    std::string answer;
    char buffer[4096];
    double took = -1.0;
    while (true) {
        const double left = start + 2.0 - monotonic_seconds();
        PollEntry entry;
        entry.s = s;
        if (left <= 0 || wait_sockets(&entry, 1, static_cast<int>(left * 1000) + 1) <= 0) break;
        const int n = recv_some(s, buffer, sizeof buffer);
        if (n <= 0) {
            if (answer.compare(0, 15, "HTTP/1.1 200 OK") == 0) took = monotonic_seconds() - start;
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close_socket(s);
    return took;
}

void report(const char* what, std::vector<double> ms, int failed) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
    };
    std::printf("%s: %zu answered, median %.2f ms, p99 %.2f ms, slowest %.2f ms, %d unanswered in 2 s\n",
                what, ms.size(), at(0.5), at(0.99), ms.empty() ? 0.0 : ms.back(), failed);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-clip") == 0) return write_clip(argv[2]) ? 0 : 1;
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: bench_web_serving_load PORT CLIP_NAME SECONDS [DOWNLOADS STALLED VIEWERS]\n"
                     "       bench_web_serving_load --write-clip PATH\n");
        return 2;
    }
    net_startup();
    const int32_t port = std::atoi(argv[1]);
    const std::string clip = std::string("/clips/") + argv[2];
    const double seconds = std::atof(argv[3]);
    const int downloads = argc > 4 ? std::atoi(argv[4]) : 50;
    const int stalled = argc > 5 ? std::atoi(argv[5]) : 8;
    const int viewers = argc > 6 ? std::atoi(argv[6]) : 10;

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> downloaded{0}, viewed{0};
    std::vector<std::thread> threads;
    std::vector<socket_handle> stalled_clients;
    for (int i = 0; i < stalled; ++i) {
        socket_handle s = ask(port, clip, 4096);
        if (s != invalid_socket_handle) stalled_clients.push_back(s);
    }
    for (int i = 0; i < downloads; ++i) {
        threads.emplace_back(download, port, clip, std::cref(stop), std::ref(downloaded));
    }
    for (int i = 0; i < viewers; ++i) threads.emplace_back(view, port, std::cref(stop), std::ref(viewed));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // everyone under way

    std::vector<double> state_ms, command_ms;
    int state_failed = 0, command_failed = 0;
    const double start = monotonic_seconds();
    const uint64_t downloaded_before = downloaded.load();
    bool state_turn = true;
    while (monotonic_seconds() - start < seconds) {
        const double took = timed_request(port, state_turn ? "/state" : "/cmd?c=hello");
        if (took < 0) {
            ++(state_turn ? state_failed : command_failed);
        } else {
            (state_turn ? state_ms : command_ms).push_back(took * 1000.0);
        }
        state_turn = !state_turn;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double span = monotonic_seconds() - start;
    const uint64_t downloaded_bytes = downloaded.load() - downloaded_before;
    stop = true;
    for (socket_handle s : stalled_clients) close_socket(s);
    std::printf("%d downloads at 1.5 Mbit/s (%.2f Mbit/s each on average), %d stalled, %d viewers,"
                " %.0f s\n",
                downloads, downloaded_bytes * 8.0 / 1e6 / span / std::max(downloads, 1), stalled,
                viewers, span);
    report("/state", state_ms, state_failed);
    report("/cmd", command_ms, command_failed);
    std::fflush(stdout);
    // The readers may be waiting for bytes that never come.
    std::_Exit(0);
}
