// The HTTP server. A few workers share the non-blocking listening socket:
// each accepts connections, reads their requests, writes the answers that
// are built at once and closes the connections, polling only its own, so
// that no single thread carries every request and a short request stays on
// one thread from accept to close. Stream viewers and answers that may take
// long get a thread of their own. The routes themselves are in
// web/routes.cpp.
#ifndef WEB_SERVER_H
#define WEB_SERVER_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "clips/clip_catalog.h"
#include "platform/socket.h"
#include "web/command.h"
#include "web/hub.h"

// Threads that accept, read and write the short answers.
constexpr int worker_count = 4;

// Stream viewers served at once unless --max-viewers says otherwise.
constexpr int32_t default_max_viewers = 250;

// The server's share of the process's descriptors, worked out at start from
// the process's limit, and what it holds now. Below the share, room is kept
// for reading requests and for the short answers, so that "/", "/state" and
// "/cmd" are answered whatever the viewers and downloads hold.
struct ConnectionBudget {
    int32_t limit = 0;           // every connection, and each long answer's file
    int32_t threaded_limit = 0;  // viewers (one each) and long answers (two each)
    std::atomic<int32_t> held{0};
    std::atomic<int32_t> threaded{0};
    std::atomic<int32_t> viewers{0};  // stream threads admitted
};

// Viewer and long-answer threads are detached and use the server (and its
// hub) until they end, which may be after stop_web_server returns: a
// WebServer is never destroyed once started, like its hub.
struct WebServer {
    // Configuration, written before start_web_server and only read after.
    ControlKey control_key;   // for "/cmd", and which page "/" answers
    std::string clips_folder;  // where the saved clips are; empty: none
    int32_t max_viewers = default_max_viewers;  // beyond it, "/stream" is "busy"
    ClipCatalog clip_catalog;  // what the clip routes last read of it

    WebHub* hub = nullptr;  // set by start_web_server
    // Set by start_web_server when the port could not be bound or listened
    // on (another program holds it), so that the window can say so; read
    // only after start_web_server returned.
    bool port_unavailable = false;
    socket_handle listen_socket = invalid_socket_handle;
    std::vector<std::thread> workers;  // joined by stop_web_server
    std::atomic<bool> stop_requested{false};
    ConnectionBudget budget;
    // Shared by the workers so that a shortage or a broken listener is
    // logged once, not once per worker: the shortage's line, when accept
    // last ran short (monotonic seconds), and the listener's failure.
    std::atomic<bool> shortage_logged{false};
    std::atomic<double> last_shortage{0.0};
    std::atomic<bool> accept_failed{false};
};

// Listens on all IPv4 interfaces at port and starts the workers, which
// answer from hub. False (with a log line) when the port is out of range or
// cannot be used, or when the workers cannot be started.
bool start_web_server(WebServer& server, WebHub& hub, int32_t port);

// Sets the stop flag, wakes the stream threads, joins the workers (which
// close the connections they hold) and closes the listening socket. Viewer
// and long-answer threads are detached and end by themselves; the server and
// the hub must outlive them.
void stop_web_server(WebServer& server);

#endif
