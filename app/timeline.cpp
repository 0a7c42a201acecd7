// Recording window and playback clock. Main thread only. The CameraState
// mutex is taken once to reset the record count and once to read the count
// and frame numbers; nothing else is done under it. The RecordWindow times
// are written only while active is false, before active is set; active is
// cleared before the mutex is taken to read the count, so a frame is either
// wholly recorded before the count is read or not recorded at all.
#include "app/timeline.h"

#include <algorithm>
#include <mutex>

#include "camera/camera.h"
#include "camera/decode.h"
#include "camera/record_window.h"
#include "diag/run_log.h"
#include "platform/clock.h"

namespace {

// 50 frames of lead-in at 1,000 fps: the 51st frame arrived about when the
// recording was asked for, so it is time 0.
const uint64_t origin_slot = 50;
const double lead_in_seconds = 0.05;
const double tail_seconds = 0.05;

}  // namespace

void start_recording(ControlState& state, CameraState& camera, const Settings& settings) {
    {
        std::lock_guard<std::mutex> lock(camera.mutex);
        camera.recorded_count = 0;
    }
    const double t = monotonic_seconds();
    record_window.start_time = t - lead_in_seconds;
    record_window.end_time = (t + settings.record_seconds) + tail_seconds;
    record_window.active.store(true);
    state.mode = Mode::recording;
    log_line("record start (%.1f s)", settings.record_seconds);
}

void finish_recording(ControlState& state, ClipTimeline& clip, CameraState& camera) {
    record_window.active.store(false);

    // Sized outside the lock: the store's size is fixed since open_camera.
    std::vector<uint64_t> numbers;
    numbers.reserve(camera.record_frame_numbers.size());
    uint64_t m = 0;
    {
        std::lock_guard<std::mutex> lock(camera.mutex);
        m = camera.recorded_count;
        numbers.assign(camera.record_frame_numbers.begin(),
                       camera.record_frame_numbers.begin() + static_cast<std::ptrdiff_t>(m));
    }

    clip.frame_count = m;
    clip.times.assign(m, 0.0);
    if (m > 0) {
        const uint64_t origin = numbers[std::min<uint64_t>(m - 1, origin_slot)];
        for (uint64_t i = 0; i < m; ++i) {
            const int64_t frames = static_cast<int64_t>(numbers[i] - origin);
            clip.times[i] = static_cast<double>(frames) / 1000.0;
        }
    }
    log_line("recorded: %zu frames", static_cast<size_t>(m));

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
    if (clip.frame_count == 0 || clip.times.empty()) return selection;

    // The last frame whose time is not after the clock; among equal times
    // the last one.
    const auto after = std::upper_bound(clip.times.begin(), clip.times.end(), state.position);
    const int32_t s = std::max<int32_t>(static_cast<int32_t>(after - clip.times.begin()) - 1, 0);

    if (s != clip.shown_index) {
        decode_record_slot(camera, buffers, static_cast<size_t>(s));
        condition_picture(buffers, settings.gain);
    }

    for (size_t i = 0; i < clip.times.size(); ++i) {
        const double time = clip.times[i];
        if (time < 0.0 || time >= settings.record_seconds) continue;
        selection.n += 1;
        if (static_cast<int32_t>(i) <= s) selection.k += 1;
    }
    clip.shown_index = s;
    return selection;
}
