// Stream fan-out on loopback: a publisher that behaves like the control loop
// (1 ms key poll, state every iteration, JPEG at most every 0.05 s while
// somebody watches) and 0, 1, 10 or 50 viewers reading the stream.
// Reported: pictures per second each viewer receives, publisher iterations
// per second and process CPU (percent of one core).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/clock.h"
#include "web/http.h"
#include "web/server.h"
#include "web/stream_publish.h"

namespace {

// Hubs stay alive for the detached connection threads.
std::deque<WebHub>* const hubs = new std::deque<WebHub>;

// Binding a probe socket to port 0 lets the system pick a free port, which is read back and
// released before the server is started on it. Another process can take the port in that gap, so a
// failed start tries again with a new one, up to 20 times; -1 means none worked.
int32_t start_server(WebHub& hub) {
    net_startup();
    for (int attempt = 0; attempt < 20; ++attempt) {
        socket_handle probe = tcp_socket();
        int32_t port = bind_any_address(probe, 0) ? bound_port(probe) : -1;
        close_socket(probe);
        if (port > 0 && start_web_server(hub, port)) return port;
    }
    return -1;
}

// A TCP read may return fewer bytes than asked for, so this loops until size bytes are in. A close
// or an error part-way gives false, with into partly filled.
bool read_exactly(socket_handle s, char* into, std::size_t size) {
    while (size > 0) {
        int n = recv_some(s, into, static_cast<int32_t>(size));
        if (n <= 0) return false;
        into += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads parts until the server closes the stream; counts whole pictures.
void view(int32_t port, std::atomic<int64_t>& pictures, std::atomic<int>& ready) {
    socket_handle s = connect_loopback(port);
    if (s == invalid_socket_handle) return;
    const std::string request = "GET /stream HTTP/1.1\r\n\r\n";
    send_all(s, request.data(), request.size());
    std::vector<char> buffer(4 << 20);
    if (read_exactly(s, buffer.data(), 120)) {
        ++ready;
        while (true) {
            std::string head;
            char c;
            // The head is read byte by byte so that no byte of the picture behind it is consumed.
            // The break leaves only this inner loop; the checks below then end the outer one.
            while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
                if (!read_exactly(s, &c, 1)) break;
                head += c;
            }
            std::size_t at = head.find("Content-Length: ");
            if (at == std::string::npos) break;
            // The name with its colon and space is 16 characters long. The 2 extra bytes are the
            // line end after the picture: a length of 5000 reads 5002, and the next head starts at
            // the right place.
            std::size_t length = std::stoul(head.substr(at + 16)) + 2;
            if (length > buffer.size() || !read_exactly(s, buffer.data(), length)) break;
            ++pictures;
        }
    }
    close_socket(s);
}

void BM_StreamFanOut(benchmark::State& state) {
    const int viewers = static_cast<int>(state.range(0));
    const double seconds = 3.0;
    cv::Mat picture(600, 800, CV_8UC1);
    cv::randn(picture, 110, 25);  // a noisy grey scene: a large, honest JPEG

    for (auto _ : state) {
        WebHub& hub = hubs->emplace_back();
        int32_t port = start_server(hub);
        if (port < 0) {
            state.SkipWithError("no port");
            return;
        }
        std::atomic<int64_t> pictures{0};
        std::atomic<int> ready{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < viewers; ++i) clients.emplace_back(view, port, std::ref(pictures),
                                                               std::ref(ready));
        // Timing starts only when every viewer has read its first bytes and the hub counts them
        // all, so connection set-up stays out of the figures.
        while (ready.load() < viewers || hub.viewer_count.load() < viewers) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        JpegPublisher publisher;
        int64_t iterations = 0;
        std::clock_t cpu_start = std::clock();
        double start = monotonic_seconds();
        double now = start;
        while (now - start < seconds) {
            now = monotonic_seconds();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the key poll
            publish_state(hub, "live", 2, true, 0, 0, 0, 1000, true);
            publish_jpeg(hub, publisher, picture, now);
            ++iterations;
        }
        // The loop tests a time taken before its sleep and publish, so it runs a little past 3 s;
        // the rates divide by the measured time.
        double elapsed = monotonic_seconds() - start;
        double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
        int64_t received = pictures.load();

        // Stopping comes before joining, because the viewers read until the stream closes. The
        // picture count was taken earlier, so pictures still arriving now are left out.
        stop_web_server(hub);
        for (std::thread& t : clients) t.join();

        // With 10 viewers, 600 pictures in 3.0 s give 20 per viewer per second.
        state.counters["viewer_pictures_per_s"] =
            viewers > 0 ? static_cast<double>(received) / viewers / elapsed : 0.0;
        state.counters["loop_iterations_per_s"] = static_cast<double>(iterations) / elapsed;
        // The viewer threads belong to this process, so their work is included.
        state.counters["process_cpu_percent"] = 100.0 * cpu / elapsed;
        state.counters["jpeg_bytes"] = static_cast<double>(publisher.encoded.size());
    }
}

BENCHMARK(BM_StreamFanOut)->Arg(0)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
