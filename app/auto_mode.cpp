// Main thread only (see auto_mode.h). The camera is reached through the
// trigger's search and the recording calls, which take its mutex briefly.
#include "app/auto_mode.h"

#include <algorithm>
#include <cmath>

#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/decode.h"
#include "diag/run_log.h"

namespace {

// A frame picked by its size costs a decode: at most one this often.
constexpr double size_look_interval = 0.05;

void arm(AutoMode& a) {
    watch_reset(a.watch);
    size_watch_reset(a.sizes);
    a.looked_number = 0;
    a.have_quiet = false;
    a.search.active = false;
    a.phase = AutoPhase::watching;
}

void hold_off(AutoMode& a, double now) {
    a.phase = AutoPhase::holding;
    a.rearm_at = now + a.settings.rearm_seconds;
}

void start_replay(AutoMode& a, ControlState& state, const ClipTimeline& clip, const Settings& settings) {
    const int last = static_cast<int>(last_position_ms(settings));
    const int mark = clip.frames.trigger_ms;
    a.from_ms = std::min(std::max(mark - replay_before_ms, 0), last);
    a.to_ms = std::min(std::max(mark + replay_after_ms, 0), last);
    a.passes = 0;
    a.speed_before = state.speed_index;
    state.speed_index = a.settings.replay_speed - 1;
    state.position = static_cast<double>(a.from_ms) / 1000.0;
    a.last_position = state.position;
    state.playing = true;
    a.phase = AutoPhase::replaying;
    // Saved while the replay runs; the loop takes the copy before anything
    // else can let the ring run again.
    if (a.save && clip.frames.count > 0) a.save_due = true;
    if (a.settings.replays > 0 && clip.frames.count > 0) log_line("auto replay 1 of %d", a.settings.replays);
}

}  // namespace

void init_auto_mode(AutoMode& a, const Settings& settings, const CameraState& camera) {
    a.settings = settings.auto_mode;
    a.save = a.settings.save;
    const AutoSettings& s = a.settings;
    const TriggerRegion region{s.region_x, s.region_y, s.region_width, s.region_height};
    if (!watch_init(a.watch, camera.width, camera.height, region, s.level) && camera.ok) {
        log_line("trigger region %u,%u,%u,%u lies outside the picture (%ux%u): the whole picture is watched",
                 s.region_x, s.region_y, s.region_width, s.region_height, camera.width, camera.height);
    }
    if (s.start_armed) {
        a.on = true;
        arm(a);
        log_line("auto on");
    }
}

bool auto_command(AutoMode& a, const std::string& token, ControlState& state) {
    if (token == "autoon") {
        if (!a.on) {
            a.on = true;
            // Away from live it arms at the next return to live.
            if (state.mode == Mode::live) arm(a);
            log_line("auto on");
        }
        return true;
    }
    if (token == "autooff") {
        if (a.on) {
            a.on = false;
            // A replay stops where it is; the clip stays in playback.
            if (a.phase == AutoPhase::replaying) state.playing = false;
            a.phase = AutoPhase::idle;
            a.search.active = false;
            log_line("auto off");
        }
        return true;
    }
    if (token == "autosaveon" || token == "autosaveoff") {
        const bool save = token == "autosaveon";
        if (a.save != save) {
            a.save = save;
            log_line(save ? "auto save on" : "auto save off");
        }
        return true;
    }
    // The presenter takes the clip over; the command then runs as usual.
    if (a.phase == AutoPhase::replaying) a.phase = AutoPhase::idle;
    return false;
}

void auto_mode_clock(AutoMode& a, ControlState& state, const ClipTimeline& clip, CameraState& camera,
                     const Settings& settings, double now) {
    if (a.on && state.mode == Mode::live && a.last_mode != Mode::live) hold_off(a, now);

    if (a.phase == AutoPhase::recording && state.mode == Mode::playback) {
        start_replay(a, state, clip, settings);
    } else if (a.phase == AutoPhase::replaying) {
        // A pass ends past its last millisecond, or where the clock wrapped
        // at the clip's end.
        if (position_ms(state.position) > a.to_ms || state.position < a.last_position) {
            a.passes += 1;
            state.position = static_cast<double>(a.from_ms) / 1000.0;
            if (a.passes < a.settings.replays) log_line("auto replay %d of %d", a.passes + 1, a.settings.replays);
        }
        a.last_position = state.position;
        if (a.passes >= a.settings.replays || clip.frames.count == 0) {
            execute_command(state, "live", camera, clip, settings);
            state.speed_index = a.speed_before;
            // The hold-off starts at the next call, as after the presenter's
            // "live": on a clock read after "back to live" was logged, so
            // that the log never shows it shorter than it is.
            a.phase = AutoPhase::idle;
            return;
        }
    }

    if (a.phase == AutoPhase::holding && state.mode == Mode::live && now >= a.rearm_at) {
        arm(a);
        log_line("auto re-armed");
    }
    a.last_mode = state.mode;
}

namespace {

// A picture of frame `tag` whose change passes the level starts the search
// back to the last quiet one; true then.
bool search_if_passes(AutoMode& a, CameraState& camera, const FrameTag& tag, double change) {
    if (change < a.watch.level || !a.have_quiet || tag.number <= a.quiet_number) return false;
    begin_trigger_search(a.search, camera, a.quiet_number, tag);
    a.phase = AutoPhase::searching;
    return true;
}

// The live picture: compared, or (while learning, and when quiet) taught
// to the reference.
bool look_at_live_picture(AutoMode& a, CameraState& camera, const DecodeBuffers& decode) {
    const FrameTag& tag = decode.last_live_tag;
    const cv::Mat& grey = decode.grey_view;
    if (search_if_passes(a, camera, tag, picture_change(a.watch, grey.data, grey.step[0]))) return true;
    adapt_reference(a.watch, tag.arrival);
    if (!a.have_quiet || tag.number > a.quiet_number) a.quiet_number = tag.number;
    a.have_quiet = true;
    return false;
}

// The frames since the last look, by their sizes, and the live picture in
// its place among them.
void watch_frames_and_picture(AutoMode& a, CameraState& camera, const DecodeBuffers& decode,
                              bool new_live_picture, double now) {
    bool picture_pending = new_live_picture;
    if (a.looked_number == 0) {
        if (!new_live_picture) return;
        a.looked_number = decode.last_live_tag.number;  // the first look: from here on
    } else {
        ring_frames_between(*camera.store, a.looked_number, UINT64_MAX, a.arrived);
    }
    for (const FrameTag& tag : a.arrived) {
        if (picture_pending && tag.number >= decode.last_live_tag.number) {
            picture_pending = false;
            if (look_at_live_picture(a, camera, decode)) return;
        }
        a.looked_number = tag.number;
        if (!size_stands_out(a.sizes, tag.size) || watch_learning(a.watch) || now < a.next_size_look ||
            tag.number == decode.last_live_tag.number)
            continue;
        a.next_size_look = now + size_look_interval;
        if (!decode_ring_frame(a.search.picture, camera, tag.number)) continue;
        a.size_decodes += 1;
        if (search_if_passes(a, camera, tag, picture_change(a.watch, a.search.picture.grey.data(), camera.stride)))
            return;
        if (tag.number > a.quiet_number) a.quiet_number = tag.number;
    }
    a.arrived.clear();
    if (picture_pending) look_at_live_picture(a, camera, decode);
}

}  // namespace

void auto_mode_watch(AutoMode& a, ControlState& state, CameraState& camera,
                     const DecodeBuffers& decode, bool new_live_picture, const Settings& settings,
                     double now) {
    const bool armed = a.phase == AutoPhase::watching || a.phase == AutoPhase::searching;
    if (!a.on || !armed) return;
    if (state.mode != Mode::live) {
        // A recording of the presenter's: armed again at the next return to live.
        a.phase = AutoPhase::idle;
        a.search.active = false;
        return;
    }
    if (a.phase == AutoPhase::watching) watch_frames_and_picture(a, camera, decode, new_live_picture, now);
    if (a.phase == AutoPhase::searching) {
        FrameTag found;
        if (trigger_search_step(a.search, camera, a.watch, found)) {
            a.triggered = found;
            log_line("auto trigger: frame %llu", static_cast<unsigned long long>(found.number));
            start_recording_at(state, camera, settings, found.arrival, a.settings.pre_seconds);
            a.phase = AutoPhase::recording;
        }
    }
}

int auto_view_state(const AutoMode& a) {
    if (!a.on) return 0;
    return a.phase == AutoPhase::replaying ? 2 : 1;
}

int trigger_ms_for_view(const AutoMode& a, const ControlState& state, const ClipTimeline& clip,
                        const CameraState& camera, const Settings& settings) {
    if (state.mode == Mode::recording) return record_window(*camera.store).trigger_ms;
    if (state.mode == Mode::playback) return clip.frames.trigger_ms;
    const double pre = a.on ? a.settings.pre_seconds : settings.pre_seconds;
    return static_cast<int>(std::lround(pre * 1000.0));
}
