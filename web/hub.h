// The WebHub: where the control loop and the web threads meet.
// Threading: the control loop publishes the state and pictures and drains the
// command queue; worker and stream threads read the state, queue commands and
// copy pictures. mutex is locked only in web/hub.cpp, held only for one copy
// or one queue operation, never during socket I/O, formatting, encoding or
// logging, and no other lock is taken while it is held.
#ifndef WEB_HUB_H
#define WEB_HUB_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/loop_view.h"
#include "platform/clock.h"

// The stream's publishing grid (a changed picture is handed over at one slot
// and again at the next) and the repeat interval of an unchanged picture.
constexpr double publish_interval = 0.05;
constexpr double unchanged_repeat = 1.0;

// Tokens the command queue holds at most; "/cmd" answers "busy" beyond.
constexpr std::size_t command_queue_limit = 64;

// A token whose request reached the server longer than this before the
// token was queued is dropped, not carried out late. The wait in the queue
// is the control loop's own pace (a busy machine stretches an iteration to
// seconds at times) and does not count: the presenter waits for that tap.
constexpr double command_max_age = 2.0;

struct QueuedCommand {
    std::string token;
    bool too_old = false;  // queued more than command_max_age after its request arrived
};

struct WebHub {
    std::atomic<int32_t> viewer_count{0};
    // Seconds on a steady clock; replaced only by tests, before any thread
    // uses the hub.
    double (*clock)() = monotonic_seconds;
    std::mutex mutex;  // guards jpeg_ready's data and the fields below it
    std::condition_variable jpeg_ready;
    std::vector<uint8_t> latest_jpeg;
    uint64_t jpeg_counter = 0;
    std::string state_json = "{}";
    std::deque<QueuedCommand> commands;
    uint64_t commands_dropped = 0;  // too old when they were queued, in all
};

// The one-line JSON state document of the loop's view.
std::string format_state_document(const LoopView& view);

// Formats the state document and replaces state_json with it.
void publish_state(WebHub& hub, const LoopView& view);

// Moves every queued tablet token, oldest first, to the end of pending, but
// drops those queued more than command_max_age after their request arrived
// (counted, and logged with the count in all).
void take_web_commands(WebHub& hub, std::vector<std::string>& pending);

// Queues a token whose request arrived at arrived_at (on the hub's clock)
// unless command_queue_limit tokens are waiting; false then.
bool queue_command(WebHub& hub, std::string token, double arrived_at);

// "/state": the whole answer, with a copy of state_json.
std::string serve_state(WebHub& hub);

// Hands a finished JPEG to the viewers: copies it into latest_jpeg, counts it
// and wakes them.
void hand_over_jpeg(WebHub& hub, const std::vector<uint8_t>& jpeg);

// Empties latest_jpeg (its count stays): nobody watches, and what it holds
// would be old by the time a viewer came. Nothing is sent until the next
// hand-over.
void withdraw_jpeg(WebHub& hub);

enum class JpegWait { stopped, unchanged, fresh };

// Waits up to timeout for a picture counted after seen, or for stop. stopped
// when stop is set; fresh when there is such a picture (not withdrawn): then
// it is copied into picture and seen becomes its count; unchanged otherwise.
JpegWait wait_for_jpeg(WebHub& hub, const std::atomic<bool>& stop, uint64_t& seen,
                       std::vector<uint8_t>& picture, std::chrono::milliseconds timeout);

// Wakes every wait_for_jpeg, so that it looks at its stop flag.
void wake_jpeg_waiters(WebHub& hub);

// Frees the picture and the queued tokens at the end of the run. The hub
// itself stays: stream threads that have not noticed the stop yet may still
// use it.
void release_hub_contents(WebHub& hub);

#endif
