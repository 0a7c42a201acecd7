// The control loop: the main thread's only loop between start-up and
// shutdown. It owns the ControlState; web threads reach it only through the
// hub's command queue, the camera threads only through the CameraState
// mutex. It never holds two locks at once.
#include "app/control_loop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include <opencv2/highgui.hpp>

#include "app/auto_mode.h"
#include "app/clip_copy.h"
#include "app/clip_save.h"
#include "app/held_step.h"
#include "app/timeline.h"
#include "app/zoom.h"
#include "camera/camera.h"
#include "camera/decode.h"
#include "camera/frame_watch.h"
#include "camera/recording.h"
#include "clips/clip_name.h"
#include "diag/run_log.h"
#include "display/overlays.h"
#include "display/window.h"
#include "platform/clock.h"
#include "platform/window_backend.h"
#include "web/hub.h"
#include "web/stream_publish.h"

namespace {

const int escape_key = 27;
// The window is shown at most this often; keys are still polled every iteration.
const double show_interval = 1.0 / 60.0;
// How long the panel names a screenshot just written.
const double notice_seconds = 2.0;

bool is_quit_key(int key) { return key == 'Q' || key == 'q'; }

bool is_full_screen_key(int key) {
    return key == 'F' || key == 'f' || key == backend_keys().f11;
}

bool is_screenshot_key(int key) { return key == 'S' || key == 's'; }

// K shows the presenter's keyed address for a while; the log has it too.
bool is_key_address_key(int key) { return key == 'K' || key == 'k'; }
const double key_address_seconds = 20.0;

// How long the saved clip's player address stays in the window.
const double clip_page_seconds = 30.0;

// What the panel says about saving, kept across iterations.
struct SaveView {
    uint64_t seen_count = 0;
    std::string line;
    std::string page_url;
    double page_until = 0.0;
    int outcome = 0;  // LoopView::saved
};

ClipSaveSettings save_settings(const Settings& settings) {
    ClipSaveSettings save;
    save.folder = logs_directory();
    save.gain = settings.gain;
    return save;
}

// The frames of [first_ms, last_ms] go to the saver, which copies their bytes
// on its own thread.
void request_save(ClipSaver& saver, const CameraState& camera, const ClipTimeline& clip, int first_ms,
                  int last_ms, const Settings& settings) {
    if (clip_saver_refuses_busy(saver)) return;
    ClipSource source;
    describe_clip_range(camera, clip, first_ms, last_ms, source);
    start_clip_save(saver, std::move(source), save_settings(settings));
}

// Every automatic clip is saved, the whole clip proper (a new clip has no
// range yet): while the saver is busy with the one before, its copy waits
// (one at most) and is saved as soon as it is free. The ring runs again
// before then, so that one copy is made here, at once.
void request_automatic_save(ClipSaver& saver, std::unique_ptr<ClipCopy>& waiting,
                            const CameraState& camera, const ClipTimeline& clip,
                            const Settings& settings) {
    const int last_ms = static_cast<int>(last_position_ms(settings));
    if (!saver.busy.load()) {
        request_save(saver, camera, clip, 0, last_ms, settings);
    } else if (waiting) {
        log_line("clip save: already saving, request ignored");
    } else {
        ClipSource source;
        describe_clip_range(camera, clip, 0, last_ms, source);
        const std::atomic<bool> never_stop{false};
        waiting.reset(new ClipCopy);
        copy_clip(source, *waiting, never_stop);
    }
}

void start_waiting_save(ClipSaver& saver, std::unique_ptr<ClipCopy>& waiting, const Settings& settings) {
    if (!waiting || saver.busy.load()) return;
    start_clip_save(saver, std::move(*waiting), save_settings(settings));
    waiting.reset();
}

std::string outcome_line(const ClipSaveResult& result) {
    switch (result.outcome) {
        case ClipSaveOutcome::saved: return "saved " + result.name;
        case ClipSaveOutcome::refused: return "save refused: " + result.reason;
        case ClipSaveOutcome::failed: return "save failed";
        case ClipSaveOutcome::none: break;
    }
    return "";
}

void update_save_view(SaveView& view, ClipSaver& saver, double now, const LoopResources& r) {
    const int percent = saver.percent.load();
    char line[64];
    if (percent >= 0) {
        std::snprintf(line, sizeof line, "saving %d %%", percent);
        view.line = line;
    } else {
        const ClipSaveResult result = last_clip_save(saver);
        if (result.finished_count != view.seen_count) {
            view.seen_count = result.finished_count;
            view.line = outcome_line(result);
            view.outcome = static_cast<int>(result.outcome);
            if (result.outcome == ClipSaveOutcome::saved) {
                const std::string host = r.addresses && !r.addresses->empty() ? r.addresses->front()
                                                                             : "localhost";
                view.page_url = "http://" + host + ":" + std::to_string(r.settings->port) +
                                clip_page_path(clip_stem_of(result.name));
                view.page_until = now + clip_page_seconds;
            }
        }
    }
    if (!view.page_url.empty() && now >= view.page_until) view.page_url.clear();
}

}  // namespace

bool hold_back_live(const ClipSaver& saver, std::vector<std::string>& pending, size_t from,
                    std::vector<std::string>& held) {
    if (from >= pending.size() || pending[from] != "live" || !clip_copy_pending(saver)) return false;
    const auto first = pending.begin() + static_cast<std::ptrdiff_t>(from);
    held.insert(held.end(), first, pending.end());
    pending.erase(first, pending.end());
    return true;
}

const char* key_token(int key, Mode mode) {
    static const char* const speed_tokens[5] = {"s1", "s2", "s3", "s4", "s5"};
    const BackendKeys keys = backend_keys();
    if (key == ' ') return mode == Mode::live ? "rec" : "toggle";
    if (key >= '1' && key <= '5') return speed_tokens[key - '1'];
    if (key == keys.left_arrow) return "left";
    if (key == keys.right_arrow) return "right";
    if (key == 'L' || key == 'l') return "live";
    if (key == 'W' || key == 'w') return "save";
    if (key == 'I' || key == 'i') return "in";
    if (key == 'O' || key == 'o') return "out";
    if (key == 'X' || key == 'x') return "whole";
    if (key == 'R' || key == 'r') return "reverse";
    if (key == 'B' || key == 'b') return "bounce";
    return nullptr;
}

void run_control_loop(const LoopResources& r) {
    const Settings& settings = *r.settings;
    CameraState& camera = *r.camera;
    WebHub& hub = *r.hub;
    DecodeBuffers& decode = *r.decode;

    ControlState state;
    state.window_fullscreen = settings.fullscreen;
    ClipTimeline clip;
    AutoMode auto_mode;
    init_auto_mode(auto_mode, settings, camera);
    ClipSaver& saver = *r.saver;
    std::unique_ptr<ClipCopy> waiting_save;
    SaveView save_view;
    JpegPublisher publisher;
    FrameWatch frame_watch;
    std::vector<std::string> pending;
    std::vector<std::string> held;  // tokens kept for a later iteration (hold_back_live)
    HeldStep held_step;
    // The shown picture: the processed one, or its zoomed part. The
    // generation counts new processed pictures.
    ZoomedPicture zoomed;
    uint64_t picture_generation = 0;
    cv::Rect zoom_shown;
    const cv::Mat no_picture;
    // What the tablet and the window are shown; these fields hold for the run.
    LoopView view;
    view.camera_ok = camera.ok;
    view.clip_length_ms = static_cast<int>(settings.record_seconds * 1000.0);
    view.addresses = r.addresses;
    view.port = settings.port;
    view.control_key = r.control_key;
    view.port_busy = r.port_busy;
    double key_address_until = 0.0;
    cv::Mat stream_banded;  // the stream's picture with the time band, in playback
    // The window's own cadence: a picture not yet shown, the last show, and
    // the screenshot notice with the time it goes away.
    bool picture_pending = true;
    double last_show = 0.0;
    std::string notice;
    double notice_until = 0.0;
    state.loop_start = monotonic_seconds();
    state.prev_time = state.loop_start;
    // A save copies the clip at once, before a later command of the same
    // iteration ("live") lets the ring overwrite it, and covers the range as
    // it stands then ("out" and "save" may come together).
    auto take_save_request = [&] {
        if (!state.save_requested) return;
        state.save_requested = false;
        const PlayBounds range = play_bounds(state, settings);
        request_save(saver, camera, clip, static_cast<int>(range.first_ms), static_cast<int>(range.last_ms),
                     settings);
    };

    for (;;) {
        const double now = monotonic_seconds();
        const int key = cv::waitKeyEx(1);
        // Esc leaves full screen first, as players and slide tools do; only
        // in a window does it end the run. Q always ends it.
        if (key == escape_key && state.window_fullscreen) {
            state.window_fullscreen = false;
            set_full_screen(false);
        } else if (key == escape_key || is_quit_key(key)) {
            return;
        }
        if (is_full_screen_key(key)) {
            state.window_fullscreen = !state.window_fullscreen;
            set_full_screen(state.window_fullscreen);
        }

        pending.swap(held);
        held.clear();
        const char* key_command = key_token(key, state.mode);
        if (!key_command) key_command = zoom_key_token(key, state.zoom.level);
        if (key == backend_keys().left_arrow || key == backend_keys().right_arrow) {
            // A held arrow: as many exact steps as the time held has made due.
            const int64_t steps = held_step_count(held_step, key, now);
            for (int64_t i = 0; i < steps; ++i) pending.emplace_back(key_command);
        } else {
            if (key != -1) release_held_step(held_step);
            if (key_command) pending.emplace_back(key_command);
        }
        if (key == 'A' || key == 'a') pending.emplace_back(auto_mode.on ? "autooff" : "autoon");
        const bool screenshot_requested = is_screenshot_key(key);
        if (is_key_address_key(key)) key_address_until = now + key_address_seconds;
        take_window_tokens(*r.window, pending);
        take_web_commands(hub, pending);
        for (size_t i = 0; i < pending.size(); ++i) {
            if (hold_back_live(saver, pending, i, held)) break;
            const std::string& token = pending[i];
            if (!auto_command(auto_mode, token, state)) execute_command(state, token, camera, clip, settings);
            take_save_request();
        }

        const double live_decode_before = decode.last_live_decode;
        const int32_t shown_before = clip.shown_index;
        const uint64_t clip_before = clip.frames.count;
        bool new_picture = false;
        if (state.mode == Mode::recording && recording_due(camera, now)) {
            finish_recording(state, clip, camera, settings);
            new_picture = true;  // the new clip's first frame, whatever its slot
        }
        if (state.mode == Mode::playback && state.playing) {
            advance_clock(state, now, state.prev_time, settings);
        }
        // The automatic replay ends by going live: not while the saver still
        // copies the clip out of the frozen ring (a few iterations). Its
        // hold-off counts from a clock read after this iteration's "live".
        if (!clip_copy_pending(saver)) {
            auto_mode_clock(auto_mode, state, clip, camera, settings, monotonic_seconds());
        }
        take_save_request();
        if (auto_mode.save_due) {
            auto_mode.save_due = false;
            request_automatic_save(saver, waiting_save, camera, clip, settings);
        }
        start_waiting_save(saver, waiting_save, settings);
        update_save_view(save_view, saver, now, r);

        watch_frames(frame_watch, camera, now);
        FrameSelection shown;
        const bool shows_clip = state.mode == Mode::playback && clip.frames.count > 0;
        if (shows_clip) {
            shown = select_frame(state, clip, camera, decode, settings);
        } else {
            decode_live_frame(camera, decode, now, settings.gain);
        }

        const bool new_live_picture = decode.last_live_decode != live_decode_before;
        auto_mode_watch(auto_mode, state, camera, decode, new_live_picture, settings, now);
        if (new_live_picture || clip.shown_index != shown_before || clip.frames.count != clip_before) {
            new_picture = true;
        }
        if (new_picture) picture_generation += 1;
        const cv::Rect zoom_now = zoom_rect(state.zoom, decode.processed_picture.cols,
                                            decode.processed_picture.rows);
        if (new_picture || zoom_now != zoom_shown) picture_pending = true;
        zoom_shown = zoom_now;

        // The rest of the view, once per iteration.
        view.mode = state.mode;
        view.trigger_ms = trigger_ms_for_view(auto_mode, state, clip, camera, settings);
        view.auto_state = auto_view_state(auto_mode);
        view.auto_save = auto_mode.save;
        view.speed_index = state.speed_index;
        view.speed_label = speed_table[state.speed_index].label;
        view.playing = state.playing;
        view.t = published_t(state, shows_clip, shown);
        view.k = shown.k;
        view.n = shown.n;
        view.in_ms = state.range.set ? state.range.in_ms : 0;
        view.out_ms = state.range.set ? state.range.out_ms : view.clip_length_ms - 1;
        view.direction = state.direction;
        view.bounce = state.bounce;
        view.zoom = state.zoom.level;
        view.zoom_x = zoom_now.x;
        view.zoom_y = zoom_now.y;
        view.zoom_width = zoom_now.width;
        view.zoom_height = zoom_now.height;
        view.save_percent = saver.percent.load();
        view.viewer_count = hub.viewer_count.load();
        if (now >= notice_until) notice.clear();
        view.notice = notice;
        view.save_line = save_view.line;
        view.saved = save_view.outcome;
        view.clip_page_url = save_view.page_url;
        view.key_shown = now < key_address_until;

        publish_state(hub, view);
        // The zoomed picture is made only for a stream slot or a show that
        // is due, at most once per new picture. Otherwise the stream gets no
        // picture, which it does not look at then (it still withdraws its
        // last one when nobody watches). In playback it carries the time.
        const bool stream_slot = view.viewer_count > 0 && now >= publisher.next_slot;
        publish_jpeg(hub, publisher,
                     stream_slot ? stream_picture(stream_banded,
                                                  zoomed_picture(zoomed, decode.processed_picture,
                                                                 picture_generation, state.zoom),
                                                  view)
                                 : no_picture,
                     now);

        // A screenshot shows this iteration's state, whatever the cadence.
        const bool run_over =
            settings.run_seconds > 0.0 && now - state.loop_start >= settings.run_seconds;
        if ((screenshot_requested || run_over || now - last_show >= show_interval) &&
            draw_canvas(*r.window,
                        zoomed_picture(zoomed, decode.processed_picture, picture_generation, state.zoom),
                        picture_pending, view)) {
            last_show = now;
            picture_pending = false;
        }

        if (screenshot_requested) {
            const std::string path = take_screenshot(*r.window, "screenshot: %s");
            const size_t slash = path.find_last_of("/\\");
            notice = "saved " + path.substr(slash == std::string::npos ? 0 : slash + 1);
            notice_until = now + notice_seconds;
        }
        if (window_closed()) return;
        if (run_over) {
            take_screenshot(*r.window, "screenshot (run-seconds): %s");
            return;
        }
        state.prev_time = now;
    }
}
