// Recording and playback clock. Main thread only.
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

// How far under the end of a millisecond the clock enters it going backward
// (as far as "right" holds it under the clip length).
const double below_end = 0.000001;

// The clip frame shown at this position: the last whose time is not after
// the position's millisecond, among equal times the last one.
int32_t selected_frame(const std::vector<int64_t>& times, double position) {
    const auto after = std::upper_bound(times.begin(), times.end(), position_ms(position));
    return std::max<int32_t>(static_cast<int32_t>(after - times.begin()) - 1, 0);
}

// Where the clock enters millisecond ms going in this direction.
double entry_position(int64_t ms, int direction, const PlayBounds& bounds) {
    if (direction > 0) return static_cast<double>(ms) / 1000.0;
    return std::min(static_cast<double>(ms + 1) / 1000.0, bounds.end) - below_end;
}

bool after_last(double position, const PlayBounds& bounds) {
    return position >= bounds.end || position_ms(position) > bounds.last_ms;
}

bool before_first(double position, const PlayBounds& bounds) {
    return position_ms(position) < bounds.first_ms;
}

}  // namespace

const SpeedRow speed_table[5] = {
    {1.0, "real time"}, {0.1, "1/10"}, {1.0 / 30.0, "1/30"}, {0.01, "1/100"}, {0.001, "1/1000"},
};

int64_t position_ms(double position) {
    return static_cast<int64_t>(std::floor(position * 1000.0 + whole_ms_tolerance));
}

int64_t last_position_ms(const Settings& settings) {
    const double length_ms = settings.record_seconds * 1000.0;
    return std::max<int64_t>(static_cast<int64_t>(std::ceil(length_ms - whole_ms_tolerance)) - 1, 0);
}

PlayBounds play_bounds(const ControlState& state, const Settings& settings) {
    PlayBounds bounds;
    if (state.range.set) {
        bounds.first_ms = state.range.in_ms;
        bounds.last_ms = state.range.out_ms;
        bounds.end = static_cast<double>(bounds.last_ms + 1) / 1000.0;
    } else {
        bounds.last_ms = last_position_ms(settings);
        bounds.end = settings.record_seconds;
    }
    return bounds;
}

int64_t shown_frame_ms(const ControlState& state, const ClipTimeline& clip,
                       const Settings& settings) {
    const int64_t own = position_ms(state.position);
    const std::vector<int64_t>& times = clip.frames.times_ms;
    if (clip.frames.count == 0 || times.empty()) return own;
    const int64_t time = times[static_cast<size_t>(selected_frame(times, state.position))];
    // A lead-in frame (before time 0) stands in for the clip's first ms.
    return time < 0 ? own : std::min(time, last_position_ms(settings));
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
    place_record_window(camera, request_time, settings.record_seconds, pre_seconds);
    state.mode = Mode::recording;
    log_line("record start (%.1f s)", settings.record_seconds);
}

void finish_recording(ControlState& state, ClipTimeline& clip, CameraState& camera,
                      const Settings& settings) {
    take_recorded_clip(camera, clip.frames);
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
    // A new clip plays plainly: no range, forward, not back and forth (an
    // automatic replay counts its passes on a clock that runs forward).
    state.range = LoopRange{};
    state.direction = 1;
    state.bounce = false;
    clip.shown_index = -1;
}

void advance_clock(ControlState& state, double now, double prev_time, const Settings& settings) {
    const PlayBounds bounds = play_bounds(state, settings);
    if (before_first(state.position, bounds)) {
        state.position = entry_position(bounds.first_ms, state.direction, bounds);
        return;
    }
    if (after_last(state.position, bounds)) {
        state.position = entry_position(bounds.last_ms, state.direction, bounds);
        return;
    }
    state.position += (now - prev_time) * speed_table[state.speed_index].factor * state.direction;
    // Past an end the overshoot is dropped. Without a range the end is the
    // clip length (the setting, not the last frame's time).
    const bool turns = state.bounce && bounds.last_ms > bounds.first_ms;
    if (state.direction > 0 && after_last(state.position, bounds)) {
        if (turns) {
            state.direction = -1;
            state.position = entry_position(bounds.last_ms - 1, -1, bounds);
        } else {
            state.position = entry_position(bounds.first_ms, 1, bounds);
        }
    } else if (state.direction < 0 && before_first(state.position, bounds)) {
        if (turns) {
            state.direction = 1;
            state.position = entry_position(bounds.first_ms + 1, 1, bounds);
        } else {
            state.position = entry_position(bounds.last_ms, -1, bounds);
        }
    }
}

FrameSelection select_frame(const ControlState& state, ClipTimeline& clip, CameraState& camera,
                            DecodeBuffers& buffers, const Settings& settings) {
    FrameSelection selection;
    const std::vector<int64_t>& times = clip.frames.times_ms;
    if (clip.frames.count == 0 || times.empty()) return selection;

    const int32_t s = selected_frame(times, state.position);

    if (s != clip.shown_index) {
        decode_clip_frame(camera, buffers, clip.frames.frozen, static_cast<uint64_t>(s), settings.gain);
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
