// The WebHub: where the control loop and the web threads meet.
// Threading: the control loop publishes the state and pictures and drains the
// command queue; worker and stream threads read the state, queue commands and
// copy pictures. mutex is held only for one copy or one queue operation, never
// during socket I/O, formatting, encoding or logging, and no other lock is
// taken while it is held.
#ifndef WEB_HUB_H
#define WEB_HUB_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/loop_view.h"
#include "platform/socket.h"

// Tokens the command queue holds at most; "/cmd" answers "busy" beyond.
constexpr std::size_t command_queue_limit = 64;

// A request read by the accept thread, waiting for a worker.
struct PendingRequest {
    socket_handle s = invalid_socket_handle;
    std::string text;
};

// Hand-over between the accept thread and the threads that answer: requests
// go to the workers, answered connections come back to be closed gracefully.
struct ConnectionQueues {
    std::mutex mutex;  // guards request_ready's data: requests, answered, closing_open
    std::condition_variable request_ready;
    std::deque<PendingRequest> requests;
    std::vector<socket_handle> answered;
    bool closing_open = false;  // the accept thread still takes answered sockets
};

struct WebHub {
    // Configuration, written before the server starts and only read after.
    bool control_key_required = false;  // "/cmd" needs control_key (an empty key matches nothing)
    std::string control_key;
    std::string clips_folder;           // where the saved clips are; empty: none

    std::atomic<int32_t> viewer_count{0};
    socket_handle listen_socket = invalid_socket_handle;
    std::thread accept_thread;
    std::atomic<bool> stop_requested{false};
    std::mutex mutex;  // guards jpeg_ready's data: latest_jpeg, jpeg_counter, state_json, commands
    std::condition_variable jpeg_ready;
    std::vector<uint8_t> latest_jpeg;
    uint64_t jpeg_counter = 0;
    std::string state_json = "{}";
    std::deque<std::string> commands;
    ConnectionQueues connections;
};

// The one-line JSON state document of the loop's view.
std::string format_state_document(const LoopView& view);

// Formats the state document and replaces state_json with it.
void publish_state(WebHub& hub, const LoopView& view);

// Moves every queued tablet token, oldest first, to the end of pending.
void take_web_commands(WebHub& hub, std::vector<std::string>& pending);

// Queues a token unless command_queue_limit tokens are waiting; false then.
bool queue_command(WebHub& hub, std::string token);

// "/state": answers a copy of state_json.
void serve_state(WebHub& hub, socket_handle s);

#endif
