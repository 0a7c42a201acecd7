// Threading: start_web_server and stop_web_server run on the main thread.
// Each worker (joined by stop_web_server) polls the shared non-blocking
// listener and its own connections, and owns every connection it accepted
// until it closes it or hands it to a viewer or long-answer thread, which
// then owns it until it closes it. Nothing but the socket and its request
// text crosses threads. The workers share only atomics: the budget's counts
// and two logging flags. Nothing here takes a lock; route_request takes the
// hub mutex inside web/hub.cpp for one copy or one queue operation.
#include "web/server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/detached_thread.h"
#include "diag/run_log.h"
#include "platform/clock.h"
#include "platform/crash.h"
#include "web/http.h"
#include "web/routes.h"

namespace {

// What the routes see of the server; hub is set before any worker runs.
Site site_of(WebServer& server) {
    return Site{*server.hub, server.control_key, server.stop_requested, server.clip_catalog,
                server.clips_folder};
}

// A worker looks at the stop flag and its deadlines at least this often.
const int poll_interval_ms = 100;
// After a shortage of descriptors or memory with nothing to give up, accept
// is tried again after this pause; meanwhile the connections already open
// are served.
const double accept_pause = 0.1;
// A connection that has not sent a whole request by then is closed.
const double request_time = 10.0;
// What is read from a client that may still be sending after its answer,
// before the socket is closed: reading it keeps the close from resetting the
// connection and losing the answer.
const double drain_time = 1.0;
const int drain_bytes = 64 * 1024;
// Connections accepted per wake-up, so that a burst does not starve the
// connections already open.
const int accepts_per_wake = 64;
// A shortage of descriptors or memory, logged once, is over when an accept
// succeeds this long after accept last ran short. Sooner, the room may only
// be what another worker's given-up connection left.
const double shortage_over_after = 1.0;
// Descriptors left to the rest of the program (run log, window, camera, the
// saver's files) at most, and of the server's share those kept for reading
// requests and for the answers built at once.
const int32_t program_descriptors = 64;
const int32_t at_once_reserve = 32;

// True when the received bytes hold the blank line that ends the headers,
// "\r\n\r\n" or "\n\n". Zero bytes are ordinary bytes here.
bool request_is_complete(const std::string& received) {
    return received.find("\r\n\r\n") != std::string::npos ||
           received.find("\n\n") != std::string::npos;
}

// True when the client may still send bytes that were not read: a body is
// announced, bytes follow the blank line, or the request was cut at the
// limit. Without any of these the connection is closed at once after its
// answer, with nothing unread that could turn the close into a reset.
bool may_send_more(const std::string& request, bool ended) {
    if (ended) return false;
    std::size_t end = request.find("\r\n\r\n");
    std::size_t blank = 4;
    const std::size_t bare = request.find("\n\n");
    if (bare != std::string::npos && (end == std::string::npos || bare < end)) {
        end = bare;
        blank = 2;
    }
    if (end == std::string::npos || end + blank < request.size()) return true;
    std::string head = request.substr(0, end);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return head.find("\ncontent-length:") != std::string::npos ||
           head.find("\ntransfer-encoding:") != std::string::npos;
}

int milliseconds_until(double later, double now) {
    const double ms = std::ceil((later - now) * 1000.0);
    return ms <= 0.0 ? 0 : ms >= poll_interval_ms ? poll_interval_ms : static_cast<int>(ms);
}

// One descriptor of the budget for a new connection; false when the share is
// used up.
bool take_descriptor(ConnectionBudget& budget) {
    if (budget.held.fetch_add(1) < budget.limit) return true;
    budget.held.fetch_sub(1);
    return false;
}

int32_t weight_of(Served kind) { return kind == Served::viewer ? 1 : 2; }

// Room for a viewer or a long answer (whose file is one more descriptor);
// false when the viewer limit or the threaded share is reached.
bool admit(WebServer& server, Served kind) {
    ConnectionBudget& budget = server.budget;
    const int32_t weight = weight_of(kind);
    if (kind == Served::viewer && budget.viewers.fetch_add(1) >= server.max_viewers) {
        budget.viewers.fetch_sub(1);
        return false;
    }
    if (budget.threaded.fetch_add(weight) + weight > budget.threaded_limit) {
        budget.threaded.fetch_sub(weight);
        if (kind == Served::viewer) budget.viewers.fetch_sub(1);
        return false;
    }
    budget.held.fetch_add(weight - 1);
    return true;
}

void release(WebServer& server, Served kind) {
    ConnectionBudget& budget = server.budget;
    const int32_t weight = weight_of(kind);
    budget.held.fetch_sub(weight - 1);
    budget.threaded.fetch_sub(weight);
    if (kind == Served::viewer) budget.viewers.fetch_sub(1);
}

// The end of a connection on a thread of its own: what the client still
// sends is read for up to drain_time before the close.
void close_after_draining(socket_handle s) {
    shutdown_send(s);
    const double deadline = monotonic_seconds() + drain_time;
    int budget = drain_bytes;
    char scratch[4096];
    while (budget > 0) {
        const double now = monotonic_seconds();
        if (now >= deadline) break;
        PollEntry entry;
        entry.s = s;
        if (wait_sockets(&entry, 1, milliseconds_until(deadline, now)) < 0) break;
        const int n = recv_some(s, scratch, sizeof scratch);
        if (n == socket_would_block) continue;
        if (n <= 0) break;
        budget -= n;
    }
    close_socket(s);
}

void connection_thread(WebServer& server, socket_handle s, const std::string& request, Served kind,
                       bool drain_first) {
    crash_prepare_thread();
    answer_on_thread(site_of(server), s, request);
    if (drain_first) {
        close_after_draining(s);
    } else {
        close_socket(s);
    }
    release(server, kind);
    server.budget.held.fetch_sub(1);
}

enum class Phase { reading, writing, draining, gone };

struct Connection {
    socket_handle s = invalid_socket_handle;
    Phase phase = Phase::reading;
    std::string bytes;  // the request while reading, then the answer
    std::size_t sent = 0;
    // Reading: for the whole request; writing: for the client to take more;
    // draining: for the close.
    double deadline = 0.0;
    bool drain_first = false;
    int drain_budget = drain_bytes;
    double accepted_at = 0.0;  // when its request began to arrive
};

class Worker {
public:
    explicit Worker(WebServer& server) : server_(server) {}

    void run() {
        while (!server_.stop_requested.load()) {
            now_ = monotonic_seconds();
            expire();
            const bool listening = may_accept();
            build_poll_set(listening);
            if (wait_sockets(entries_.data(), entries_.size(), poll_timeout(listening)) < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            now_ = monotonic_seconds();
            std::size_t at = listening ? 1 : 0;
            // The connections accepted below are appended after the polled ones.
            const std::size_t polled = entries_.size() - at;
            for (std::size_t i = 0; i < polled; ++i) {
                const PollEntry& entry = entries_[at + i];
                if (entry.writable) write_answer(connections_[i]);
                if (entry.readable) on_readable(connections_[i]);
            }
            if (listening && entries_[0].readable) accept_burst();
            connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                              [](const Connection& c) {
                                                  return c.phase == Phase::gone;
                                              }),
                               connections_.end());
        }
        for (Connection& c : connections_) close(c);
        connections_.clear();
    }

private:
    void close(Connection& c) {
        if (c.phase == Phase::gone) return;
        close_socket(c.s);
        c.phase = Phase::gone;
        server_.budget.held.fetch_sub(1);
    }

    void expire() {
        for (Connection& c : connections_) {
            if (c.phase != Phase::gone && now_ >= c.deadline) close(c);
        }
    }

    bool may_accept() const {
        if (server_.accept_failed.load() || now_ < pause_until_) return false;
        if (server_.budget.held.load() < server_.budget.limit) return true;
        // At the limit: only a worker with a connection to give up accepts;
        // the others leave the new connections waiting in the backlog.
        return has_waiting(connections_.size());
    }

    void build_poll_set(bool listening) {
        entries_.clear();
        if (listening) {
            PollEntry listener;
            listener.s = server_.listen_socket;
            entries_.push_back(listener);
        }
        for (const Connection& c : connections_) {
            PollEntry entry;
            entry.s = c.s;
            entry.want_read = c.phase != Phase::writing;
            entry.want_write = c.phase == Phase::writing;
            entries_.push_back(entry);
        }
    }

    int poll_timeout(bool listening) const {
        double next = now_ + poll_interval_ms / 1000.0;
        for (const Connection& c : connections_) next = std::min(next, c.deadline);
        if (!listening && pause_until_ > now_) next = std::min(next, pause_until_);
        return milliseconds_until(next, now_);
    }

    void on_readable(Connection& c) {
        if (c.phase == Phase::reading) {
            read_request(c);
        } else if (c.phase == Phase::draining) {
            drain(c);
        }
    }

    void read_request(Connection& c) {
        char buffer[request_limit];
        while (true) {
            const int room = request_limit - static_cast<int>(c.bytes.size());
            const int n = recv_some(c.s, buffer, room);
            if (n == socket_would_block) return;
            if (n <= 0) {
                answer(c, true);  // what arrived before the end is served
                return;
            }
            c.bytes.append(buffer, static_cast<std::size_t>(n));
            if (request_is_complete(c.bytes) ||
                c.bytes.size() >= static_cast<std::size_t>(request_limit)) {
                answer(c, false);
                return;
            }
        }
    }

    void answer(Connection& c, bool ended) {
        const bool drain_first = may_send_more(c.bytes, ended);
        std::string text;
        const Served kind = route_request(site_of(server_), c.bytes, c.accepted_at, text);
        if (kind != Served::at_once) {
            if (admit(server_, kind)) {
                hand_over(c, kind, drain_first);
                return;
            }
            text = busy_text();
        }
        c.bytes.swap(text);
        c.phase = Phase::writing;
        c.sent = 0;
        c.deadline = now_ + stalled_client_ms / 1000.0;
        c.drain_first = drain_first;
        write_answer(c);
    }

    void hand_over(Connection& c, Served kind, bool drain_first) {
        WebServer& server = server_;
        const socket_handle s = c.s;
        if (start_detached_thread([&server, s, request = std::move(c.bytes), kind, drain_first]() {
                connection_thread(server, s, request, kind, drain_first);
            })) {
            c.phase = Phase::gone;  // the thread closes it and gives its budget back
            return;
        }
        // Out of threads: this one goes unanswered, the program and the
        // short requests go on.
        release(server_, kind);
        close(c);
        log_line("web: cannot start a connection thread");
    }

    void write_answer(Connection& c) {
        if (c.phase != Phase::writing) return;
        while (c.sent < c.bytes.size()) {
            const std::size_t left = c.bytes.size() - c.sent;
            const int32_t chunk = left > 1u << 30 ? 1 << 30 : static_cast<int32_t>(left);
            const int n = send_some(c.s, c.bytes.data() + c.sent, chunk);
            if (n == socket_would_block) return;
            if (n <= 0) {
                close(c);
                return;
            }
            c.sent += static_cast<std::size_t>(n);
            c.deadline = now_ + stalled_client_ms / 1000.0;
        }
        if (!c.drain_first) {
            close(c);
            return;
        }
        shutdown_send(c.s);
        std::string().swap(c.bytes);
        c.phase = Phase::draining;
        c.deadline = now_ + drain_time;
    }

    void drain(Connection& c) {
        char scratch[4096];
        const int n = recv_some(c.s, scratch, sizeof scratch);
        if (n == socket_would_block) return;
        c.drain_budget -= n > 0 ? n : 0;
        if (n <= 0 || c.drain_budget <= 0) close(c);
    }

    // True when one of the first `settled` connections still waits for its
    // request and so may be given up.
    bool has_waiting(std::size_t settled) const {
        return std::any_of(connections_.begin(), connections_.begin() + settled,
                           [](const Connection& c) { return c.phase == Phase::reading; });
    }

    // Makes room for a new connection by closing one of the first `settled`
    // (those accepted before this burst, so polled at least once) that is
    // still waiting for its request: the oldest that has sent nothing, else
    // the oldest that has sent part of a request and nothing more since.
    // Each is read first, so that a request that has arrived meanwhile is
    // served, never dropped, and nothing unread turns the close into a
    // reset. A connection being answered is never given up. False when none
    // could be given up.
    bool give_up_waiting(std::size_t settled) {
        for (const bool sent_nothing : {true, false}) {
            // Oldest first: connections_ keeps the order of accepting.
            for (std::size_t i = 0; i < settled; ++i) {
                Connection& c = connections_[i];
                if (c.phase != Phase::reading || c.bytes.empty() != sent_nothing) continue;
                const std::size_t had = c.bytes.size();
                read_request(c);
                if (c.phase != Phase::reading || c.bytes.size() != had) continue;
                close(c);
                return true;
            }
        }
        return false;
    }

    void accept_burst() {
        ConnectionBudget& budget = server_.budget;
        // Connections accepted in this burst have not been polled yet; their
        // request may be on its way, so they are never the ones given up.
        const std::size_t settled = connections_.size();
        for (int i = 0; i < accepts_per_wake; ++i) {
            // Beyond the share, room is made only once a new connection has
            // really been accepted, never for a listener that had nothing.
            const bool within_share = take_descriptor(budget);
            if (!within_share && !has_waiting(settled)) return;
            AcceptFailure failure = AcceptFailure::none;
            int error = 0;
            const socket_handle s = accept_connection(server_.listen_socket, &failure, &error);
            if (failure != AcceptFailure::none && within_share) budget.held.fetch_sub(1);
            switch (failure) {
            case AcceptFailure::none: {
                if (!within_share) {
                    budget.held.fetch_add(1);
                    give_up_waiting(settled);
                }
                if (server_.shortage_logged.load() &&
                    now_ - server_.last_shortage.load() > shortage_over_after) {
                    server_.shortage_logged.store(false);
                }
                Connection c;
                c.s = s;
                c.accepted_at = now_;
                c.deadline = now_ + request_time;
                connections_.push_back(std::move(c));
                // The request has often arrived with the connection.
                read_request(connections_.back());
                continue;
            }
            case AcceptFailure::retry_now:
                return;
            case AcceptFailure::retry_later:
                // One line per episode: the shortage may last many retries.
                server_.last_shortage.store(now_);
                if (!server_.shortage_logged.exchange(true)) {
                    log_line("web: cannot accept a connection (error %d), retrying", error);
                }
                // Another part of the program holds more than its share: a
                // connection still waiting for its request makes room for
                // the newest.
                if (give_up_waiting(settled)) continue;
                pause_until_ = now_ + accept_pause;
                return;
            case AcceptFailure::fatal:
                if (!server_.accept_failed.exchange(true)) {
                    log_line("web: accept failed (error %d), no more connections", error);
                }
                return;
            }
        }
    }

    WebServer& server_;
    std::vector<Connection> connections_;
    std::vector<PollEntry> entries_;
    double now_ = 0.0;
    double pause_until_ = 0.0;
};

void worker_body(WebServer& server) {
    crash_prepare_thread();
    Worker(server).run();
}

// The server's share of the descriptors: all but what the rest of the
// program may need, with room kept for the short requests.
void set_budget(ConnectionBudget& budget) {
    const int32_t limit = open_descriptor_limit();
    if (limit <= 0) {
        budget.limit = 1 << 30;
        budget.threaded_limit = 1 << 29;
        return;
    }
    budget.limit = limit - std::min(program_descriptors, limit / 4);
    budget.threaded_limit = budget.limit - std::min(at_once_reserve, budget.limit / 4);
}

// Ends whatever start_web_server had started.
void abandon_start(WebServer& server) {
    server.stop_requested.store(true);
    for (std::thread& worker : server.workers) worker.join();
    server.workers.clear();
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
    // Non-blocking: the workers all poll it, and all but one find nothing
    // when they accept.
    set_nonblocking(server.listen_socket, true);
    set_budget(server.budget);
    try {
        for (int i = 0; i < worker_count; ++i) {
            server.workers.emplace_back(worker_body, std::ref(server));
        }
    } catch (const std::system_error&) {
        abandon_start(server);
        log_line("web: cannot start the worker threads");
        return false;
    }
    log_line("web: listening on port %d", port);
    return true;
}

void stop_web_server(WebServer& server) {
    server.stop_requested.store(true);
    if (server.hub != nullptr) wake_jpeg_waiters(*server.hub);
    for (std::thread& worker : server.workers) worker.join();
    server.workers.clear();
    if (server.listen_socket != invalid_socket_handle) {
        close_socket(server.listen_socket);
        server.listen_socket = invalid_socket_handle;
    }
}
