// Recording and playback clock. Main thread only. The camera's mutex is
// taken only inside the camera/ recording calls (once to open the window,
// once to close it); the clip's slots are read unlocked while the ring is
// frozen.
#include "app/timeline.h"

#include <algorithm>
#include <cmath>

#include "camera/camera.h"
#include "camera/decode.h"
#include "diag/run_log.h"
#include "platform/clock.h"

namespace {

// Far below a millisecond, far above the rounding error of n / 1000.0 * 1000.
const double whole_ms_tolerance = 1e-6;

}  // namespace

int64_t position_ms(double position) {
    return static_cast<int64_t>(std::floor(position * 1000.0 + whole_ms_tolerance));
}

int64_t last_position_ms(const Settings& settings) {
    const double length_ms = settings.record_seconds * 1000.0;
    return std::max<int64_t>(static_cast<int64_t>(std::ceil(length_ms - whole_ms_tolerance)) - 1, 0);
}

int published_t(const ControlState& state, bool shows_clip, const FrameSelection& shown) {
    if (shows_clip && !state.playing && shown.time_ms >= 0) return shown.time_ms;
    return static_cast<int>(position_ms(state.position));
}

void start_recording(ControlState& state, CameraState& camera, const Settings& settings) {
    // A fresh reading at this moment, not the iteration's time stamp.
    start_recording_at(state, camera, settings, monotonic_seconds(), settings.pre_seconds);
}

void start_recording_at(ControlState& state, CameraState& camera, const Settings& settings,
                        double request_time, double pre_seconds) {
    begin_recording(camera, request_time, settings.record_seconds, pre_seconds);
    state.mode = Mode::recording;
    log_line("record start (%.1f s)", settings.record_seconds);
}

void finish_recording(ControlState& state, ClipTimeline& clip, CameraState& camera,
                      const Settings& settings) {
    end_recording(camera, clip.frames);
    log_line("recorded: %zu frames", static_cast<size_t>(clip.frames.count));
    // Counted once: neither the clip's frames nor its length change in playback.
    const double length_ms = settings.record_seconds * 1000.0;
    clip.n = 0;
    for (const int64_t time : clip.frames.times_ms) {
        if (time >= 0 && static_cast<double>(time) < length_ms) clip.n += 1;
    }
    state.mode = Mode::playback;
    state.position = 0.0;
    state.playing = true;
    clip.shown_index = -1;
}

void advance_clock(ControlState& state, double now, double prev_time, const Settings& settings) {
    state.position += (now - prev_time) * speed_table[state.speed_index].factor;
    // The clip length is the setting, not the last frame's time; the
    // overshoot is dropped.
    if (state.position >= settings.record_seconds) state.position = 0.0;
}

FrameSelection select_frame(const ControlState& state, ClipTimeline& clip, CameraState& camera,
                            DecodeBuffers& buffers, const Settings& settings) {
    FrameSelection selection;
    const std::vector<int64_t>& times = clip.frames.times_ms;
    if (clip.frames.count == 0 || times.empty()) return selection;

    // The last frame whose time is not after the clock's millisecond; among
    // equal times the last one.
    const auto after = std::upper_bound(times.begin(), times.end(), position_ms(state.position));
    const int32_t s = std::max<int32_t>(static_cast<int32_t>(after - times.begin()) - 1, 0);

    if (s != clip.shown_index) {
        decode_record_slot(camera, buffers, clip_slot(camera, clip.frames, static_cast<uint64_t>(s)),
                           settings.gain);
    }

    // Times never decrease, so the clip proper is the run of n frames from
    // the origin on; k counts those up to the selected one.
    selection.n = clip.n;
    const int64_t from_origin = static_cast<int64_t>(s) + 1 - static_cast<int64_t>(clip.frames.origin);
    selection.k = static_cast<int>(std::min<int64_t>(std::max<int64_t>(from_origin, 0), clip.n));
    selection.time_ms = static_cast<int>(times[static_cast<size_t>(s)]);
    clip.shown_index = s;
    return selection;
}
