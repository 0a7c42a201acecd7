// The HTTP server. One accept thread owns the listening socket: it accepts,
// reads each request to its blank line without blocking on any one client,
// and closes answered connections gracefully. Short requests go to a few
// persistent worker threads; each stream viewer gets a thread of its own.
// The routes themselves are in web/routes.cpp.
#ifndef WEB_SERVER_H
#define WEB_SERVER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "web/clip_catalog.h"
#include "web/command.h"
#include "web/hub.h"

// Worker threads for short requests.
constexpr int worker_count = 4;

// A request read by the accept thread, waiting for a worker.
struct PendingRequest {
    socket_handle s = invalid_socket_handle;
    std::string text;
};

// Hand-over between the accept thread and the threads that answer: requests
// go to the workers, answered connections come back to be closed gracefully.
// Locked only in web/server.cpp.
struct ConnectionQueues {
    std::mutex mutex;  // guards request_ready's data: requests, answered, closing_open
    std::condition_variable request_ready;
    std::deque<PendingRequest> requests;
    std::vector<socket_handle> answered;
    bool closing_open = false;  // the accept thread still takes answered sockets
};

// The detached worker and connection threads use the server (and its hub)
// until they notice the stop, which may be after stop_web_server returns:
// a WebServer is never destroyed once started, like its hub.
struct WebServer {
    // Configuration, written before start_web_server and only read after.
    ControlKey control_key;   // for "/cmd", and which page "/" answers
    std::string clips_folder;  // where the saved clips are; empty: none
    ClipCatalog clip_catalog;  // what the clip routes last read of it

    WebHub* hub = nullptr;  // set by start_web_server
    socket_handle listen_socket = invalid_socket_handle;
    std::thread accept_thread;
    std::atomic<bool> stop_requested{false};
    ConnectionQueues connections;
};

// Listens on all IPv4 interfaces at port and starts the worker and accept
// threads, which answer from hub. False (with a log line) when the port is
// out of range or cannot be used, or when a thread cannot be started.
bool start_web_server(WebServer& server, WebHub& hub, int32_t port);

// Sets the stop flag, wakes the workers and the stream threads, joins the
// accept thread and closes the listening socket. Workers and stream threads
// are detached and end by themselves; the server and the hub must outlive
// them.
void stop_web_server(WebServer& server);

#endif
