// Threading: publish_state, take_web_commands, hand_over_jpeg and
// withdraw_jpeg run on the control loop; serve_state and queue_command on
// the server's workers, wait_for_jpeg on the stream threads;
// wake_jpeg_waiters and release_hub_contents on the main thread at the stop
// and at the end. This is the only file that locks the hub mutex: each
// function holds it for one copy or one queue operation only, and formats,
// logs and notifies outside it.
#include "web/hub.h"

#include <cstdio>

#include "diag/run_log.h"
#include "web/http.h"

std::string format_state_document(const LoopView& view) {
    // Room for every key at its widest value.
    char text[512];
    int size = std::snprintf(text, sizeof text,
                             "{\"mode\":\"%s\",\"speed\":%d,\"playing\":%s,\"t\":%d,\"k\":%d,"
                             "\"n\":%d,\"len\":%d,\"camera\":%s,\"trigger\":%d,\"save\":%d,"
                             "\"in\":%d,\"out\":%d,\"dir\":%d,\"bounce\":%d,\"zoom\":%d,"
                             "\"auto\":%d,\"autosave\":%d,\"saved\":%d}",
                             mode_text(view.mode), view.speed_index, view.playing ? "true" : "false",
                             view.t, view.k, view.n, view.clip_length_ms,
                             view.camera_ok ? "true" : "false", view.trigger_ms, view.save_percent,
                             view.in_ms, view.out_ms, view.direction, view.bounce ? 1 : 0, view.zoom,
                             view.auto_state, view.auto_save ? 1 : 0, view.saved);
    if (size < 0) return std::string("{}");
    return std::string(text);
}

void publish_state(WebHub& hub, const LoopView& view) {
    std::string document = format_state_document(view);
    std::lock_guard<std::mutex> lock(hub.mutex);
    hub.state_json.swap(document);
}

bool queue_command(WebHub& hub, std::string token, double arrived_at) {
    // The wait in the queue that follows is the loop's own pace and does not
    // count, so the age is settled here.
    const bool too_old = hub.clock() - arrived_at > command_max_age;
    std::lock_guard<std::mutex> lock(hub.mutex);
    if (hub.commands.size() >= command_queue_limit) return false;
    hub.commands.push_back(QueuedCommand{std::move(token), too_old});
    return true;
}

void take_web_commands(WebHub& hub, std::vector<std::string>& pending) {
    std::size_t dropped = 0;
    uint64_t dropped_in_all = 0;
    // One lock per token, so a token queued during the drain is still taken.
    while (true) {
        QueuedCommand command;
        {
            std::lock_guard<std::mutex> lock(hub.mutex);
            if (hub.commands.empty()) {
                hub.commands_dropped += dropped;
                dropped_in_all = hub.commands_dropped;
                break;
            }
            command = std::move(hub.commands.front());
            hub.commands.pop_front();
        }
        // The tablet meant it for then: run late, it would surprise everyone.
        // The loop takes it as soon as it can, however busy the machine.
        if (command.too_old) {
            ++dropped;
            continue;
        }
        pending.push_back(std::move(command.token));
    }
    if (dropped > 0) {
        log_line("web: dropped commands older than 2 s: %zu (%llu in all)", dropped,
                 static_cast<unsigned long long>(dropped_in_all));
    }
}

std::string serve_state(WebHub& hub) {
    std::string copy;
    {
        std::lock_guard<std::mutex> lock(hub.mutex);
        copy = hub.state_json;
    }
    return response_text("200 OK", "application/json", copy.data(), copy.size());
}

void hand_over_jpeg(WebHub& hub, const std::vector<uint8_t>& jpeg) {
    {
        std::lock_guard<std::mutex> lock(hub.mutex);
        hub.latest_jpeg.assign(jpeg.begin(), jpeg.end());
        ++hub.jpeg_counter;
    }
    hub.jpeg_ready.notify_all();
}

void withdraw_jpeg(WebHub& hub) {
    std::lock_guard<std::mutex> lock(hub.mutex);
    std::vector<uint8_t>().swap(hub.latest_jpeg);
}

JpegWait wait_for_jpeg(WebHub& hub, const std::atomic<bool>& stop, uint64_t& seen,
                       std::vector<uint8_t>& picture, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(hub.mutex);
    const auto fresh = [&] { return hub.jpeg_counter != seen && !hub.latest_jpeg.empty(); };
    hub.jpeg_ready.wait_for(lock, timeout, [&] { return stop.load() || fresh(); });
    if (stop.load()) return JpegWait::stopped;
    if (!fresh()) return JpegWait::unchanged;
    seen = hub.jpeg_counter;
    picture.assign(hub.latest_jpeg.begin(), hub.latest_jpeg.end());
    return JpegWait::fresh;
}

void wake_jpeg_waiters(WebHub& hub) { hub.jpeg_ready.notify_all(); }

void release_hub_contents(WebHub& hub) {
    std::lock_guard<std::mutex> lock(hub.mutex);
    std::vector<uint8_t>().swap(hub.latest_jpeg);
    hub.commands.clear();
}
