// The WebHub: where the control loop and the web threads meet.
// Threading: the control loop publishes the state and pictures and drains the
// command queue; connection threads read the state, queue commands and copy
// pictures. mutex is held only for one copy or one queue operation, never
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

#include "platform/socket.h"

struct WebHub {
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
};

// The one-line JSON state document for these values.
std::string format_state_document(const char* mode, int speed, bool playing, int t, int k, int n,
                                  int len, bool camera, int trigger);

// Formats the state document and replaces state_json with it.
void publish_state(WebHub& hub, const char* mode, int speed, bool playing, int t, int k, int n,
                   int len, bool camera, int trigger);

// Moves every queued tablet token, oldest first, to the end of pending.
void take_web_commands(WebHub& hub, std::vector<std::string>& pending);

// "/state": answers a copy of state_json.
void serve_state(WebHub& hub, socket_handle s);

#endif
