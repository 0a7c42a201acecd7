// Threading: start_web_server and stop_web_server run on the main thread.
// The accept thread (joined by stop_web_server) owns the listening socket
// and every connection that is being read or closed; it never blocks on a
// client. It passes complete short requests to the detached worker threads
// through server.connections and starts a detached thread per stream viewer;
// both hand their answered sockets back through server.connections. The
// connections mutex is locked only in this file, held only for one queue
// operation, never during socket I/O or logging, and never together with
// another lock.
#include "web/server.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "diag/run_log.h"
#include "platform/clock.h"
#include "platform/crash.h"
#include "web/http.h"
#include "web/routes.h"

namespace {

// The accept thread looks at the stop flag and the answered sockets at
// least this often.
const int poll_interval_ms = 100;
// After a shortage of descriptors or memory, accept is tried again after
// this pause; meanwhile the connections already open are served.
const double accept_pause = 0.1;
// What is read from a client after its answer before the socket is closed:
// reading what it still sends keeps the close from resetting the connection
// and losing the answer.
const double drain_time = 1.0;
const int drain_bytes = 64 * 1024;
// Connections accepted per wake-up, so that a burst does not starve the
// reading of those already open.
const int accepts_per_wake = 64;

// True when the received bytes hold the blank line that ends the headers,
// "\r\n\r\n" or "\n\n". Zero bytes are ordinary bytes here.
bool request_is_complete(const std::string& received) {
    return received.find("\r\n\r\n") != std::string::npos ||
           received.find("\n\n") != std::string::npos;
}

struct Reading {
    socket_handle s;
    std::string bytes;
};

struct Draining {
    socket_handle s;
    double deadline;
    int budget;
};

// After the answer: the client sees the end of the stream, and the accept
// thread reads what is left before closing. Once the accept thread is gone
// the socket is simply closed.
void finish_connection(WebServer& server, socket_handle s) {
    shutdown_send(s);
    {
        std::lock_guard<std::mutex> lock(server.connections.mutex);
        if (server.connections.closing_open) {
            server.connections.answered.push_back(s);
            return;
        }
    }
    close_socket(s);
}

void long_lived_connection(WebServer& server, socket_handle s, std::string request_text) {
    crash_prepare_thread();
    answer_request(server, s, request_text);
    finish_connection(server, s);
}

void worker_loop(WebServer& server) {
    crash_prepare_thread();
    ConnectionQueues& queues = server.connections;
    while (true) {
        PendingRequest request;
        {
            std::unique_lock<std::mutex> lock(queues.mutex);
            queues.request_ready.wait(lock, [&] {
                return server.stop_requested.load() || !queues.requests.empty();
            });
            if (server.stop_requested.load()) return;
            request = std::move(queues.requests.front());
            queues.requests.pop_front();
        }
        answer_request(server, request.s, request.text);
        finish_connection(server, request.s);
    }
}

void dispatch(WebServer& server, socket_handle s, std::string text) {
    if (request_is_long_lived(text)) {
        try {
            std::thread(long_lived_connection, std::ref(server), s, std::move(text)).detach();
        } catch (const std::system_error&) {
            // Out of threads: this viewer goes unanswered, the program and
            // the short requests go on.
            close_socket(s);
            log_line("web: cannot start a connection thread");
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(server.connections.mutex);
        server.connections.requests.push_back(PendingRequest{s, std::move(text)});
    }
    server.connections.request_ready.notify_one();
}

class AcceptThread {
public:
    AcceptThread(WebServer& server, socket_handle listener)
        : server_(server), listener_(listener) {}

    void run() {
        while (!server_.stop_requested.load()) {
            take_answered();
            const double now = monotonic_seconds();
            const bool listening = now >= pause_until_;
            build_poll_set(listening);
            if (wait_readable(entries_.data(), entries_.size(), poll_interval_ms) < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            std::size_t at = 0;
            if (listening) {
                if (entries_[at].readable && !accept_burst()) break;
                ++at;
            }
            // The new connections were appended after the poll set was built.
            const std::size_t readers = reader_count_;
            const std::size_t drainers = drainer_count_;
            read_requests(at, readers);
            drain(at + readers, drainers, monotonic_seconds());
        }
        close_everything();
    }

private:
    void take_answered() {
        std::vector<socket_handle> answered;
        {
            std::lock_guard<std::mutex> lock(server_.connections.mutex);
            answered.swap(server_.connections.answered);
        }
        const double deadline = monotonic_seconds() + drain_time;
        for (socket_handle s : answered) draining_.push_back(Draining{s, deadline, drain_bytes});
    }

    void build_poll_set(bool listening) {
        entries_.clear();
        if (listening) entries_.push_back(PollEntry{listener_, false});
        for (const Reading& r : reading_) entries_.push_back(PollEntry{r.s, false});
        for (const Draining& d : draining_) entries_.push_back(PollEntry{d.s, false});
        reader_count_ = reading_.size();
        drainer_count_ = draining_.size();
    }

    // False when the listener is unusable.
    bool accept_burst() {
        for (int i = 0; i < accepts_per_wake; ++i) {
            AcceptFailure failure = AcceptFailure::none;
            int error = 0;
            socket_handle s = accept_connection(listener_, &failure, &error);
            switch (failure) {
            case AcceptFailure::none:
                shortage_logged_ = false;
                reading_.push_back(Reading{s, std::string()});
                continue;
            case AcceptFailure::retry_now:
                return true;
            case AcceptFailure::retry_later:
                // One line per episode: the shortage may last many retries.
                if (!shortage_logged_) {
                    log_line("web: cannot accept a connection (error %d), retrying", error);
                    shortage_logged_ = true;
                }
                pause_until_ = monotonic_seconds() + accept_pause;
                return true;
            case AcceptFailure::fatal:
                log_line("web: accept failed (error %d), no more connections", error);
                return false;
            }
        }
        return true;
    }

    void read_requests(std::size_t first, std::size_t count) {
        std::vector<Reading> still;
        char buffer[request_limit];
        for (std::size_t i = 0; i < count; ++i) {
            Reading& r = reading_[i];
            if (!entries_[first + i].readable) {
                still.push_back(std::move(r));
                continue;
            }
            const int room = request_limit - static_cast<int>(r.bytes.size());
            int n = recv_some(r.s, buffer, room);
            bool complete = n <= 0;  // what arrived before the end is served
            if (n > 0) {
                r.bytes.append(buffer, static_cast<std::size_t>(n));
                complete = request_is_complete(r.bytes) ||
                           r.bytes.size() >= static_cast<std::size_t>(request_limit);
            }
            if (complete) {
                dispatch(server_, r.s, std::move(r.bytes));
            } else {
                still.push_back(std::move(r));
            }
        }
        // Connections accepted in this round follow the polled ones.
        for (std::size_t i = count; i < reading_.size(); ++i) {
            still.push_back(std::move(reading_[i]));
        }
        reading_.swap(still);
    }

    void drain(std::size_t first, std::size_t count, double now) {
        std::vector<Draining> still;
        char scratch[4096];
        for (std::size_t i = 0; i < count; ++i) {
            Draining d = draining_[i];
            bool done = now >= d.deadline;
            if (!done && entries_[first + i].readable) {
                int n = recv_some(d.s, scratch, sizeof scratch);
                d.budget -= n > 0 ? n : 0;
                done = n <= 0 || d.budget <= 0;
            }
            if (done) {
                close_socket(d.s);
            } else {
                still.push_back(d);
            }
        }
        draining_.swap(still);
    }

    void close_everything() {
        std::vector<socket_handle> answered;
        std::deque<PendingRequest> requests;
        {
            std::lock_guard<std::mutex> lock(server_.connections.mutex);
            server_.connections.closing_open = false;
            answered.swap(server_.connections.answered);
            requests.swap(server_.connections.requests);
        }
        for (socket_handle s : answered) close_socket(s);
        for (const PendingRequest& r : requests) close_socket(r.s);
        for (const Reading& r : reading_) close_socket(r.s);
        for (const Draining& d : draining_) close_socket(d.s);
        reading_.clear();
        draining_.clear();
    }

    WebServer& server_;
    socket_handle listener_;
    std::vector<Reading> reading_;
    std::vector<Draining> draining_;
    std::vector<PollEntry> entries_;
    std::size_t reader_count_ = 0;
    std::size_t drainer_count_ = 0;
    double pause_until_ = 0.0;
    bool shortage_logged_ = false;
};

void accept_thread_body(WebServer& server, socket_handle listener) {
    crash_prepare_thread();
    AcceptThread(server, listener).run();
}

// A start that fails after threads were started: they see the stop flag.
void abandon_start(WebServer& server) {
    server.stop_requested.store(true);
    {
        std::lock_guard<std::mutex> lock(server.connections.mutex);
        server.connections.closing_open = false;
    }
    server.connections.request_ready.notify_all();
    close_socket(server.listen_socket);
    server.listen_socket = invalid_socket_handle;
}

}  // namespace

bool start_web_server(WebServer& server, WebHub& hub, int32_t port) {
    server.hub = &hub;
    // Only the low 16 bits would reach the socket layer, and 0 would bind a
    // random port nobody can find: refuse instead of serving somewhere else.
    if (port < 1 || port > 65535) {
        log_line("web: port %d is out of range", port);
        return false;
    }
    if (!net_startup()) {
        log_line("web: WSAStartup failed");
        return false;
    }
    server.listen_socket = tcp_socket();
    if (server.listen_socket == invalid_socket_handle) {
        log_line("web: socket failed");
        return false;
    }
    set_exclusive_address(server.listen_socket);
    // A backlog that holds a burst of viewers connecting at once.
    if (!bind_any_address(server.listen_socket, port) ||
        !listen_on(server.listen_socket, largest_listen_backlog())) {
        int error = last_socket_error();
        log_line("web: port %d is not available (error %d)", port, error);
        server.port_unavailable = true;
        close_socket(server.listen_socket);
        server.listen_socket = invalid_socket_handle;
        return false;
    }
    // Non-blocking, so that a client gone between poll and accept cannot
    // hold the accept thread.
    set_nonblocking(server.listen_socket, true);
    {
        std::lock_guard<std::mutex> lock(server.connections.mutex);
        server.connections.closing_open = true;
    }
    try {
        for (int i = 0; i < worker_count; ++i) std::thread(worker_loop, std::ref(server)).detach();
    } catch (const std::system_error&) {
        abandon_start(server);
        log_line("web: cannot start the worker threads");
        return false;
    }
    try {
        server.accept_thread =
            std::thread(accept_thread_body, std::ref(server), server.listen_socket);
    } catch (const std::system_error&) {
        abandon_start(server);
        log_line("web: cannot start the accept thread");
        return false;
    }
    log_line("web: listening on port %d", port);
    return true;
}

void stop_web_server(WebServer& server) {
    server.stop_requested.store(true);
    {
        // Taken so that no worker is between its test and its wait.
        std::lock_guard<std::mutex> lock(server.connections.mutex);
    }
    server.connections.request_ready.notify_all();
    if (server.hub != nullptr) wake_jpeg_waiters(*server.hub);
    if (server.accept_thread.joinable()) server.accept_thread.join();
    if (server.listen_socket != invalid_socket_handle) {
        close_socket(server.listen_socket);
        server.listen_socket = invalid_socket_handle;
    }
}
