// The control loop: the main thread's only loop between start-up and
// shutdown. Each iteration takes the input (the window's keys and mouse, the
// tablet's commands), applies it, moves the clip and the picture on, builds
// the view and publishes it (state document, stream, window). It owns the
// ControlState; web threads reach it only through the hub's command queue,
// the camera threads only through the record store's calls. It never holds
// two locks at once.
#include "app/control_loop.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "app/auto_mode.h"
#include "app/clip_copy.h"
#include "app/clip_save.h"
#include "app/timeline.h"
#include "app/zoom.h"
#include "camera/camera.h"
#include "camera/decode.h"
#include "camera/frame_watch.h"
#include "camera/recording.h"
#include "clips/clip_name.h"
#include "diag/run_log.h"
#include "diag/viewer_addresses.h"
#include "display/overlays.h"
#include "display/window.h"
#include "display/window_control.h"
#include "platform/clock.h"
#include "web/hub.h"
#include "web/stream_publish.h"

namespace {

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
                view.page_url = clip_page_url(first_viewer_host(r.addresses), r.settings->port,
                                              clip_stem_of(result.name));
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

namespace {

// What the loop keeps across iterations, for the run.
struct Loop {
    ControlState state;
    ClipTimeline clip;
    AutoMode auto_mode;
    std::unique_ptr<ClipCopy> waiting_save;
    SaveView save_view;
    JpegPublisher publisher;
    FrameWatch frame_watch;
    WindowControl window;
    std::vector<std::string> pending;
    std::vector<std::string> held;  // tokens kept for a later iteration (hold_back_live)
    // The shown picture: the processed one, or its zoomed part. The
    // generation counts new processed pictures.
    ZoomedPicture zoomed;
    uint64_t picture_generation = 0;
    cv::Rect zoom_shown;
    cv::Mat stream_banded;  // the stream's picture with the time band, in playback
    LoopView view;          // what the tablet and the window are shown
};

void init_loop(Loop& loop, const LoopResources& r) {
    init_auto_mode(loop.auto_mode, *r.settings, *r.camera);
    init_window_control(loop.window, r.settings->fullscreen);
    // These fields of the view hold for the run.
    LoopView& view = loop.view;
    view.camera_ok = r.camera->ok;
    view.clip_length_ms = static_cast<int>(r.settings->record_seconds * 1000.0);
    view.addresses = r.addresses;
    view.port = r.settings->port;
    view.control_key = r.control_key;
    view.port_busy = r.port_busy;
    loop.state.loop_start = monotonic_seconds();
    loop.state.prev_time = loop.state.loop_start;
}

// A save copies the clip at once, before a later command of the same
// iteration ("live") lets the ring overwrite it, and covers the range as it
// stands then ("out" and "save" may come together).
void take_save_request(Loop& loop, const LoopResources& r) {
    if (!loop.state.save_requested) return;
    loop.state.save_requested = false;
    const PlayBounds range = play_bounds(loop.state, *r.settings);
    request_save(*r.saver, *r.camera, loop.clip, static_cast<int>(range.first_ms),
                 static_cast<int>(range.last_ms), *r.settings);
}

// The tokens of this iteration, oldest first: those held back before, the
// window's keys and mouse, the tablet's. False when a key ends the run.
bool take_input(Loop& loop, const LoopResources& r, double now) {
    loop.pending.swap(loop.held);
    loop.held.clear();
    const KeyContext keys{loop.state.mode, loop.state.zoom.level, loop.auto_mode.on};
    if (!take_window_input(loop.window, *r.window, keys, now, loop.pending)) return false;
    take_web_commands(*r.hub, loop.pending);
    return true;
}

void apply_input(Loop& loop, const LoopResources& r) {
    for (size_t i = 0; i < loop.pending.size(); ++i) {
        if (hold_back_live(*r.saver, loop.pending, i, loop.held)) break;
        const std::string& token = loop.pending[i];
        if (!auto_command(loop.auto_mode, token, loop.state)) {
            execute_command(loop.state, token, *r.camera, loop.clip, *r.settings);
        }
        take_save_request(loop, r);
    }
}

// What tells a new picture: compared before and after the iteration's clock.
struct PictureMarks {
    double live_decode;
    int32_t shown_index;
    uint64_t clip_frames;
};

PictureMarks picture_marks(const Loop& loop, const DecodeBuffers& decode) {
    return PictureMarks{decode.last_live_decode, loop.clip.shown_index, loop.clip.frames.count};
}

// The recording's end, the playback clock, hands-free mode and the saves.
// Returns whether a recording ended into a new clip.
bool advance_clip(Loop& loop, const LoopResources& r, double now) {
    const Settings& settings = *r.settings;
    ControlState& state = loop.state;
    bool new_clip = false;
    if (state.mode == Mode::recording && recording_due(*r.camera, now)) {
        finish_recording(state, loop.clip, *r.camera, settings);
        new_clip = true;
    }
    if (state.mode == Mode::playback && state.playing) advance_clock(state, now, state.prev_time, settings);
    // The automatic replay ends by going live: not while the saver still
    // copies the clip out of the frozen ring (a few iterations). Its
    // hold-off counts from a clock read after this iteration's "live".
    if (!clip_copy_pending(*r.saver)) {
        auto_mode_clock(loop.auto_mode, state, loop.clip, *r.camera, settings, monotonic_seconds());
    }
    take_save_request(loop, r);
    if (loop.auto_mode.save_due) {
        loop.auto_mode.save_due = false;
        request_automatic_save(*r.saver, loop.waiting_save, *r.camera, loop.clip, settings);
    }
    start_waiting_save(*r.saver, loop.waiting_save, settings);
    update_save_view(loop.save_view, *r.saver, now, r);
    return new_clip;
}

// The frame shown: of the clip in playback, otherwise the live one.
struct ShownFrame {
    FrameSelection frame;
    bool from_clip = false;
};

// Decodes the frame to show, lets the trigger watch a new live picture and
// tells the window of a new picture (or a new part of it).
ShownFrame take_picture(Loop& loop, const LoopResources& r, double now, const PictureMarks& before,
                        bool new_clip) {
    DecodeBuffers& decode = *r.decode;
    watch_frames(loop.frame_watch, *r.camera, now);
    ShownFrame shown;
    shown.from_clip = loop.state.mode == Mode::playback && loop.clip.frames.count > 0;
    if (shown.from_clip) {
        shown.frame = select_frame(loop.state, loop.clip, *r.camera, decode, *r.settings);
    } else {
        decode_live_frame(*r.camera, decode, now, r.settings->gain);
    }
    const bool new_live_picture = decode.last_live_decode != before.live_decode;
    auto_mode_watch(loop.auto_mode, loop.state, *r.camera, decode, new_live_picture, *r.settings, now);
    // A new clip's first frame is new whatever its slot.
    const bool new_picture = new_clip || new_live_picture || loop.clip.shown_index != before.shown_index ||
                             loop.clip.frames.count != before.clip_frames;
    if (new_picture) loop.picture_generation += 1;
    const cv::Rect zoom_now =
        zoom_rect(loop.state.zoom, decode.processed_picture.cols, decode.processed_picture.rows);
    if (new_picture || zoom_now != loop.zoom_shown) note_new_picture(loop.window);
    loop.zoom_shown = zoom_now;
    return shown;
}

void build_view(Loop& loop, const LoopResources& r, double now, const ShownFrame& shown) {
    const ControlState& state = loop.state;
    LoopView& view = loop.view;
    view.mode = state.mode;
    view.trigger_ms = trigger_ms_for_view(loop.auto_mode, state, loop.clip, *r.camera, *r.settings);
    view.auto_state = auto_view_state(loop.auto_mode);
    view.auto_save = loop.auto_mode.save;
    view.speed_index = state.speed_index;
    view.speed_label = speed_table[state.speed_index].label;
    view.playing = state.playing;
    view.t = published_t(state, shown.from_clip, shown.frame);
    view.k = shown.frame.k;
    view.n = shown.frame.n;
    view.in_ms = state.range.set ? state.range.in_ms : 0;
    view.out_ms = state.range.set ? state.range.out_ms : view.clip_length_ms - 1;
    view.direction = state.direction;
    view.bounce = state.bounce;
    view.zoom = state.zoom.level;
    view.zoom_x = loop.zoom_shown.x;
    view.zoom_y = loop.zoom_shown.y;
    view.zoom_width = loop.zoom_shown.width;
    view.zoom_height = loop.zoom_shown.height;
    view.save_percent = r.saver->percent.load();
    view.viewer_count = r.hub->viewer_count.load();
    view.save_line = loop.save_view.line;
    view.saved = loop.save_view.outcome;
    view.clip_page_url = loop.save_view.page_url;
    fill_window_view(loop.window, now, view);
}

const cv::Mat& shown_picture(Loop& loop, const DecodeBuffers& decode) {
    return zoomed_picture(loop.zoomed, decode.processed_picture, loop.picture_generation, loop.state.zoom);
}

// The state document, the stream's picture and the window. The zoomed
// picture is made only for a stream slot or a show that is due, at most once
// per new picture. Otherwise the stream gets no picture, which it does not
// look at then (it still withdraws its last one when nobody watches). In
// playback it carries the time.
void publish(Loop& loop, const LoopResources& r, double now, bool run_over) {
    static const cv::Mat no_picture;
    publish_state(*r.hub, loop.view);
    const bool stream_slot = loop.view.viewer_count > 0 && now >= loop.publisher.next_slot;
    publish_jpeg(*r.hub, loop.publisher,
                 stream_slot ? stream_picture(loop.stream_banded, shown_picture(loop, *r.decode), loop.view)
                             : no_picture,
                 now);
    if (window_show_due(loop.window, now, run_over)) {
        show_window(loop.window, *r.window, shown_picture(loop, *r.decode), loop.view, now);
    }
}

}  // namespace

void run_control_loop(const LoopResources& r) {
    Loop loop;
    init_loop(loop, r);
    for (;;) {
        const double now = monotonic_seconds();
        if (!take_input(loop, r, now)) return;
        apply_input(loop, r);
        const PictureMarks before = picture_marks(loop, *r.decode);
        const bool new_clip = advance_clip(loop, r, now);
        const ShownFrame shown = take_picture(loop, r, now, before, new_clip);
        build_view(loop, r, now, shown);
        // The run's last iteration is shown whatever the cadence, and its
        // screenshot kept.
        const bool run_over = r.settings->run_seconds > 0.0 &&
                              now - loop.state.loop_start >= r.settings->run_seconds;
        publish(loop, r, now, run_over);
        if (window_closed()) return;
        if (run_over) {
            take_screenshot(*r.window, "screenshot (run-seconds): %s");
            return;
        }
        loop.state.prev_time = now;
    }
}
