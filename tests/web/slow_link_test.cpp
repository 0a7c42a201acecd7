// A viewer behind a slow link: a throttling proxy of the test's own (one
// shared queue drained at 1.5 Mbit/s, 50 ms of delay each way, and when the
// queue is full it stops reading, so the server feels the back-pressure) in
// front of one viewer, while another viewer reads directly. The slow viewer
// must skip to new pictures instead of falling behind, and while its link
// carries nothing at all, the fast one must still get every new picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "web/http.h"
#include "web/server.h"
#include "web/hub.h"
#include "web/stream.h"
#include "web_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

const double link_bytes_per_second = 1.5e6 / 8;
const auto link_delay = std::chrono::milliseconds(50);
const std::size_t link_queue_bytes = 32 * 1024;
const std::size_t picture_bytes = 20000;  // about a camera picture at quality 85

// One connection through the slow link.
class ThrottlingProxy {
public:
    explicit ThrottlingProxy(int32_t server_port) : server_port_(server_port) {
        listener_ = tcp_socket();
        if (listener_ != invalid_socket_handle && bind_any_address(listener_, 0) &&
            listen_on(listener_, 4)) {
            port_ = bound_port(listener_);
            accepter_ = std::thread([this] { run(); });
        }
    }
    ~ThrottlingProxy() {
        if (accepter_.joinable()) accepter_.join();
        for (std::thread& t : threads_) t.join();
        if (listener_ != invalid_socket_handle) close_socket(listener_);
    }
    int32_t port() const { return port_; }

    // Held, the link carries nothing (as if it had dropped out); its queue
    // fills and the server's sends to this viewer stall.
    void hold(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = on;
        changed_.notify_all();
    }
    // True when the link's queue is full, so the proxy has stopped reading.
    bool full() {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.size() >= link_queue_bytes;
    }

private:
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };

    void run() {
        AcceptFailure failure = AcceptFailure::retry_now;
        int error = 0;
        while (client_ == invalid_socket_handle && failure != AcceptFailure::fatal) {
            client_ = accept_connection(listener_, &failure, &error);
        }
        if (client_ != invalid_socket_handle) set_nonblocking(client_, false);
        // A small receive buffer, or the kernel would queue far more than
        // the link does before the server noticed anything.
        upstream_ = connect_loopback(server_port_, 8 * 1024);
        if (client_ == invalid_socket_handle || upstream_ == invalid_socket_handle) return;
        threads_.emplace_back([this] { forward_requests(); });
        threads_.emplace_back([this] { fill_queue(); });
        threads_.emplace_back([this] { drain_queue(); });
        threads_.emplace_back([this] { deliver(); });
    }

    void forward_requests() {
        char buffer[4096];
        int n;
        while ((n = recv_some(client_, buffer, sizeof buffer)) > 0) {
            std::this_thread::sleep_for(link_delay);
            send_all(upstream_, buffer, static_cast<std::size_t>(n));
        }
        shutdown_send(upstream_);
    }

    void fill_queue() {
        char buffer[4096];
        while (true) {
            std::size_t room;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return queue_.size() < link_queue_bytes; });
                room = std::min(sizeof buffer, link_queue_bytes - queue_.size());
            }
            int n = recv_some(upstream_, buffer, static_cast<int32_t>(room));
            std::lock_guard<std::mutex> lock(mutex_);
            if (n <= 0) {
                upstream_done_ = true;
                changed_.notify_all();
                return;
            }
            queue_.insert(queue_.end(), buffer, buffer + n);
            changed_.notify_all();
        }
    }

    void drain_queue() {
        Clock::time_point next = Clock::now();
        while (true) {
            std::string chunk;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock,
                              [&] { return !held_ && (!queue_.empty() || upstream_done_); });
                if (queue_.empty()) {
                    drained_ = true;
                    changed_.notify_all();
                    return;
                }
                std::size_t n = std::min<std::size_t>(queue_.size(), 1500);
                chunk.assign(queue_.begin(), queue_.begin() + n);
                queue_.erase(queue_.begin(), queue_.begin() + n);
                changed_.notify_all();
            }
            next += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(chunk.size() / link_bytes_per_second));
            std::this_thread::sleep_until(next);
            std::lock_guard<std::mutex> lock(mutex_);
            in_flight_.push_back(Chunk{Clock::now() + link_delay, std::move(chunk)});
            changed_.notify_all();
        }
    }

    void deliver() {
        while (true) {
            Chunk chunk;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return !in_flight_.empty() || drained_; });
                if (in_flight_.empty()) break;
                chunk = std::move(in_flight_.front());
                in_flight_.pop_front();
            }
            std::this_thread::sleep_until(chunk.due);
            if (!send_all(client_, chunk.bytes.data(), chunk.bytes.size())) break;
        }
        shutdown_send(client_);
        close_socket(upstream_);
    }

    int32_t server_port_;
    socket_handle listener_ = invalid_socket_handle;
    socket_handle client_ = invalid_socket_handle;
    socket_handle upstream_ = invalid_socket_handle;
    int32_t port_ = -1;
    std::thread accepter_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;  // guards changed_'s data: queue_, in_flight_, upstream_done_, drained_, held_
    std::condition_variable changed_;
    std::deque<char> queue_;
    std::deque<Chunk> in_flight_;
    bool upstream_done_ = false;
    bool drained_ = false;
    bool held_ = false;
};

// Reads a stream and keeps the publication time written into the newest
// complete picture.
class Viewer {
public:
    explicit Viewer(int32_t port) {
        s_ = connect_loopback(port);
        if (s_ == invalid_socket_handle) return;
        const std::string request = "GET /stream HTTP/1.1\r\n\r\n";
        send_all(s_, request.data(), request.size());
        reader_ = std::thread([this] { read(); });
    }
    ~Viewer() {
        if (reader_.joinable()) reader_.join();
        if (s_ != invalid_socket_handle) close_socket(s_);
    }
    double held_stamp() const { return held_stamp_.load(); }
    int parts() const { return parts_.load(); }

private:
    // Buffered: one receive per segment, not per byte, so that the reader
    // keeps up wherever each call is costly.
    void read() {
        std::string pending;
        char buffer[65536];
        std::size_t skipped_header = 0;
        while (true) {
            int n = recv_some(s_, buffer, sizeof buffer);
            if (n <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(n));
            if (skipped_header < stream_response_header_size) {
                std::size_t take =
                    std::min(stream_response_header_size - skipped_header, pending.size());
                pending.erase(0, take);
                skipped_header += take;
            }
            while (true) {
                std::size_t end = pending.find("\r\n\r\n");
                if (end == std::string::npos) break;
                std::size_t at = pending.find("Content-Length: ");
                if (at == std::string::npos || at > end) return;
                std::size_t size = std::strtoul(pending.c_str() + at + 16, nullptr, 10);
                if (pending.size() < end + 4 + size + 2) break;
                held_stamp_.store(std::atof(pending.c_str() + end + 4));
                ++parts_;
                pending.erase(0, end + 4 + size + 2);
            }
        }
    }

    socket_handle s_ = invalid_socket_handle;
    std::thread reader_;
    std::atomic<double> held_stamp_{0.0};
    std::atomic<int> parts_{0};
};

// The publication time, as the pictures carry it and the viewers read it.
double stamp_picture(std::vector<uint8_t>& picture) {
    char stamp[32];
    int n = std::snprintf(stamp, sizeof stamp, "%.6f", monotonic_seconds());
    std::copy(stamp, stamp + n + 1, picture.begin());
    return std::atof(stamp);
}

TEST(SlowLink, ViewerSkipsToNewPicturesAndFastViewerKeepsItsRate) {
    WebHub& hub = lasting_hub();
    WebServer& server = lasting_server();
    int32_t port = start_on_free_port(server, hub);
    ASSERT_GT(port, 0);

    std::vector<uint8_t> picture(picture_bytes, 0x55);
    std::atomic<bool> publishing{true};
    std::thread publisher([&] {
        // 20 pictures a second, twice what the link carries. A late
        // publisher goes on from where it is rather than catching up with a
        // burst, which the stream would rightly skip.
        Clock::time_point next = Clock::now();
        while (publishing.load()) {
            stamp_picture(picture);
            hand_over_jpeg(hub, picture);
            next = std::max(next + std::chrono::milliseconds(50), Clock::now());
            std::this_thread::sleep_until(next);
        }
    });

    double worst_age = 0.0;
    int fast_missed = -1;
    bool slow_stalled = false;
    {
        ThrottlingProxy proxy(port);
        ASSERT_GT(proxy.port(), 0);
        Viewer slow(proxy.port());
        Viewer fast(port);
        // Not ASSERT: the proxy's threads end only once the server stops.
        EXPECT_TRUE(wait_until([&] { return slow.held_stamp() > 0 && fast.held_stamp() > 0; }));
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the link fills up
        for (int i = 0; i < 80; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            worst_age = std::max(worst_age, monotonic_seconds() - slow.held_stamp());
        }

        // The slow viewer takes nothing now: its link fills up with what the
        // server still sends it. Then each new picture is published once the
        // fast viewer has the one before, so the fast viewer has every
        // reason to get them all, at any pace; a server that let the slow
        // viewer's stalled sends hold it back would leave it waiting (until
        // the slow one is dropped after 30 s, beyond this wait).
        proxy.hold(true);
        slow_stalled = wait_until([&] { return proxy.full(); }, 60.0);
        publishing = false;
        publisher.join();
        const int rounds = 30;
        fast_missed = rounds;
        for (int i = 0; i < rounds; ++i) {
            const double stamp = stamp_picture(picture);
            hand_over_jpeg(hub, picture);
            if (!wait_until([&] { return fast.held_stamp() >= stamp; }, 20.0)) break;
            --fast_missed;
        }
        proxy.hold(false);

        // Stopping the server ends both streams; the proxy then drains.
        stop_web_server(server);
    }

    // A server that queued every picture for the slow viewer would be about
    // 10 s behind by now (it publishes twice what the link carries); one
    // that skips stays near the link's own delay, 0.3 s on a quiet machine.
    // The bound stays far from both so that a busy machine does not fail it.
    EXPECT_LT(worst_age, 4.0) << "the slow viewer fell behind";
    EXPECT_TRUE(slow_stalled) << "the slow viewer's link never filled up";
    EXPECT_EQ(fast_missed, 0) << "the fast viewer waited for the slow one";
}

}  // namespace
