/*
 * Gives the web tests long-lived hubs and servers, a blocking loopback client and a capture of
 * stdout. start_on_free_port probes for a port and starts the server on it; exchange and
 * exchange_within then open one connection per call, send, and read until the peer closes, so they
 * count on the server ending the connection. ConsoleCapture swaps the descriptor under stdout for
 * a file and puts the old one back when it is destroyed.
 */
#include "web_test_support.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "web/http.h"
#include "web/server.h"

namespace {
// Never destroyed, so they stay reachable (and unreported) at exit.
std::deque<WebHub>* const lasting_hubs = new std::deque<WebHub>;
std::deque<WebServer>* const lasting_servers = new std::deque<WebServer>;
}  // namespace

// Adding at the end of a deque leaves references to earlier elements valid, so hubs handed out
// before stay usable. Nothing locks the deque.
WebHub& lasting_hub() { return lasting_hubs->emplace_back(); }

WebServer& lasting_server() { return lasting_servers->emplace_back(); }

int32_t free_port() {
    net_startup();  // Winsock needs it before the first socket
    socket_handle s = tcp_socket();
    if (s == invalid_socket_handle) return -1;
    int32_t port = -1;
    // Port 0 lets the system choose; the choice is read back from the socket. If the bind fails,
    // port stays -1.
    if (bind_any_address(s, 0)) port = bound_port(s);
    close_socket(s);
    return port;
}

int32_t start_on_free_port(WebServer& server, WebHub& hub) {
    // Another process may take the port between the probe and the bind.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int32_t port = free_port();
        if (port > 0 && start_web_server(server, hub, port)) return port;
    }
    return -1;
}

std::string expected_answer(const std::string& status, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

std::string receive_exactly(socket_handle s, std::size_t size) {
    std::string data(size, '\0');
    std::size_t have = 0;
    while (have < size) {
        // One receive may bring only part of the data, so each goes in behind what is already
        // there.
        int n = recv_some(s, &data[have], static_cast<int32_t>(size - have));
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    // Cut to what arrived, so an early end shows as a shorter string and not as zero bytes.
    data.resize(have);
    return data;
}

std::string receive_all(socket_handle s) {
    std::string data;
    char buffer[65536];
    while (true) {
        int n = recv_some(s, buffer, sizeof buffer);
        // A close and an error end the loop alike; what came before is still returned.
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

std::string exchange(int32_t port, const std::vector<std::string>& segments) {
    socket_handle s = connect_loopback(port);
    if (s == invalid_socket_handle) return "(no connection)";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // Without the pause the segments could reach the server joined in one read.
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        send_all(s, segments[i].data(), segments[i].size());
    }
    std::string answer = receive_all(s);
    close_socket(s);
    return answer;
}

std::string exchange_within(int32_t port, const std::string& request, int timeout_ms) {
    socket_handle s = connect_loopback(port);
    if (s == invalid_socket_handle) return "(no connection)";
    send_all(s, request.data(), request.size());
    std::string answer;
    char buffer[65536];
    while (true) {
        PollEntry entry;
        entry.s = s;
        // The limit holds for each wait, not for the whole exchange: every arrival starts it anew.
        if (wait_sockets(&entry, 1, timeout_ms) <= 0) {
            // Replaces any part of an answer that had already arrived.
            answer = "(no answer)";
            break;
        }
        int n = recv_some(s, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close_socket(s);
    return answer;
}

bool wait_until(const std::function<bool()>& ready, double seconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds));
    // ready() is asked before the clock, so it runs at least once, and a condition met during the
    // last sleep still counts.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

namespace {

// The C runtime's descriptor calls under their two spellings.
#ifdef _WIN32
int duplicate(int fd) { return _dup(fd); }
int duplicate_onto(int fd, int onto) { return _dup2(fd, onto); }
int close_descriptor(int fd) { return _close(fd); }
int descriptor_of(std::FILE* f) { return _fileno(f); }
int process_id() { return _getpid(); }
#else
int duplicate(int fd) { return dup(fd); }
int duplicate_onto(int fd, int onto) { return dup2(fd, onto); }
int close_descriptor(int fd) { return close(fd); }
int descriptor_of(std::FILE* f) { return fileno(f); }
int process_id() { return static_cast<int>(getpid()); }
#endif

}  // namespace

ConsoleCapture::ConsoleCapture() {
    static std::atomic<int> made{0};
    // The process id keeps parallel test programs apart, the counter the captures within one
    // program.
    path_ = (std::filesystem::temp_directory_path() /
             ("slateview-console-" + std::to_string(process_id()) + "-" + std::to_string(made++) + ".txt"))
                .string();
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    // saved_stdout_ is still -1 here, so output stays on the console and the destructor restores
    // nothing.
    if (file == nullptr) return;
    // Text buffered before the capture would otherwise land in the file.
    std::fflush(stdout);
    saved_stdout_ = duplicate(descriptor_of(stdout));
    duplicate_onto(descriptor_of(file), descriptor_of(stdout));
    // The descriptor copied onto stdout keeps the file open.
    std::fclose(file);
}

ConsoleCapture::~ConsoleCapture() {
    if (saved_stdout_ >= 0) {
        // Flushed while stdout still leads to the file, or the rest of the captured text would
        // appear on the console.
        std::fflush(stdout);
        duplicate_onto(saved_stdout_, descriptor_of(stdout));
        close_descriptor(saved_stdout_);
    }
    std::remove(path_.c_str());
}

std::string ConsoleCapture::text() const {
    std::fflush(stdout);
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
