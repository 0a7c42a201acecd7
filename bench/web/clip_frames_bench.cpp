// A saved clip's frames served to the player page: PHONES clients at once,
// each fetching frames one after another (as the page does), against the web
// server alone, with CLIPS saved clips in the folder (the one served and
// small ones beside it). Prints the time per request (mean, median, 95th
// percentile) and the frames a second served in all.
//   bench_web_clip_frames [PHONES [REQUESTS_EACH [CLIPS]]]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/clock.h"
#include "platform/socket.h"
#include "web/http.h"
#include "web/server.h"

namespace {

const char clip_name[] = "clip_20260101_000000";
const int clip_frames = 300;

// 800 x 600 frames with detail, so they come out about as large as the
// camera's (some 60 KB at quality 85).
// Five small frames: the other clips of a full folder.
bool write_small_clip(const std::string& path) {
    cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           30.0, cv::Size(64, 48), true);
    if (!writer.isOpened()) return false;
    for (int i = 0; i < 5; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(40 * i)));
    return true;
}

bool write_clip(const std::string& path) {
    cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           30.0, cv::Size(800, 600), true);
    if (!writer.isOpened()) return false;
    writer.set(cv::VIDEOWRITER_PROP_QUALITY, 85);
    cv::Mat frame(600, 800, CV_8UC3);
    cv::RNG rng(12);
    for (int i = 0; i < clip_frames; ++i) {
        rng.fill(frame, cv::RNG::NORMAL, cv::Scalar::all(110), cv::Scalar::all(3));
        cv::circle(frame, cv::Point(100 + i, 300), 60, cv::Scalar::all(230), cv::FILLED);
        writer.write(frame);
    }
    return true;
}

size_t fetch(int32_t port, const std::string& target) {
    socket_handle s = connect_loopback(port);
    if (s == invalid_socket_handle) return 0;
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
    send_all(s, request.data(), request.size());
    char buffer[65536];
    size_t total = 0;
    for (;;) {
        const int n = recv_some(s, buffer, sizeof buffer);
        if (n <= 0) break;
        total += static_cast<size_t>(n);
    }
    close_socket(s);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const int phones = argc > 1 ? std::atoi(argv[1]) : 10;
    const int each = argc > 2 ? std::atoi(argv[2]) : 300;
    const int clips = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    char pattern[] = "/tmp/slateview-clipbench-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string path = folder + "/" + clip_name + ".avi";
    if (!write_clip(path)) return 1;
    std::vector<std::string> others;
    for (int i = 1; i < clips; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/clip_20250101_%06d.avi", i);
        others.push_back(folder + name);
        if (!write_small_clip(others.back())) return 1;
    }

    // A folder that just changed is read again on every request until its
    // clock has surely moved on; a booth's folder is mostly at rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    // Both outlive the connection threads.
    static WebHub* hub = new WebHub;
    static WebServer* server = new WebServer;
    server->clips_folder = folder;
    int32_t port = 0;
    for (int32_t p = 18700; p < 18800 && port == 0; ++p) {
        if (start_web_server(*server, *hub, p)) port = p;
    }
    if (port == 0) return 1;

    std::vector<std::vector<double>> times(static_cast<size_t>(phones));
    std::vector<size_t> bytes(static_cast<size_t>(phones), 0);
    const double start = monotonic_seconds();
    std::vector<std::thread> threads;
    for (int p = 0; p < phones; ++p) {
        threads.emplace_back([&, p] {
            std::mt19937 random(static_cast<unsigned>(p));
            for (int i = 0; i < each; ++i) {
                const int k = 1 + static_cast<int>(random() % clip_frames);
                const double t0 = monotonic_seconds();
                bytes[static_cast<size_t>(p)] +=
                    fetch(port, std::string("/clips/") + clip_name + "/" + std::to_string(k) + ".jpg");
                times[static_cast<size_t>(p)].push_back(monotonic_seconds() - t0);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    const double elapsed = monotonic_seconds() - start;
    std::vector<double> all;
    size_t total_bytes = 0;
    for (int p = 0; p < phones; ++p) {
        all.insert(all.end(), times[static_cast<size_t>(p)].begin(), times[static_cast<size_t>(p)].end());
        total_bytes += bytes[static_cast<size_t>(p)];
    }
    std::sort(all.begin(), all.end());
    double sum = 0;
    for (double t : all) sum += t;
    std::printf("%d clips, %d phones x %d frames (%.0f KB a frame): per request mean %.2f ms, median %.2f ms, "
                "95th %.2f ms; %.0f frames/s in all\n",
                clips, phones, each, total_bytes / 1024.0 / all.size(), 1000.0 * sum / all.size(),
                1000.0 * all[all.size() / 2], 1000.0 * all[all.size() * 95 / 100], all.size() / elapsed);
    std::printf("the folder read %llu times, clips %llu times\n",
                static_cast<unsigned long long>(server->clip_catalog.folder_readings.load()),
                static_cast<unsigned long long>(server->clip_catalog.clip_readings.load()));
    stop_web_server(*server);
    std::remove(path.c_str());
    for (const std::string& other : others) std::remove(other.c_str());
    rmdir(folder.c_str());
    return 0;
}
