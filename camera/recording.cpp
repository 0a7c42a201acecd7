// Threading: see recording.h.
#include "camera/recording.h"

#include <cmath>

#include "camera/camera.h"

namespace {

// The lead-in before and the tail after the clip proper.
constexpr double record_lead_in_seconds = 0.05;
constexpr double record_tail_seconds = 0.05;
// The control loop finishes a recording this long after the window's end.
constexpr double record_finish_margin_seconds = 0.02;

}  // namespace

void place_record_window(CameraState& camera, double request_time, double record_seconds,
                         double pre_seconds) {
    RecordWindow w;
    w.start_time = (request_time - pre_seconds) - record_lead_in_seconds;
    w.end_time = (request_time + (record_seconds - pre_seconds)) + record_tail_seconds;
    w.request_time = request_time;
    w.trigger_ms = static_cast<int32_t>(std::lround(pre_seconds * 1000.0));
    open_record_window(*camera.store, w);
}

bool recording_due(CameraState& camera, double now) {
    const RecordWindow w = record_window(*camera.store);
    return w.active && now >= w.end_time + record_finish_margin_seconds;
}

namespace {

// Index of the clip frame that follows the last one that arrived before t
// (0 when none did), or clip.count. Frames come in arrival order, except a
// late frame, which sits in its place by number: the frame found is then
// the first one after which everything arrived at or after t.
uint64_t first_arrival_at(const RecordedClip& clip, double t) {
    for (uint64_t i = clip.count; i > 0; --i)
        if (frozen_frame(clip.frozen, i - 1).arrival < t) return i;
    return 0;
}

}  // namespace

void take_recorded_clip(CameraState& camera, RecordedClip& clip) {
    clip.frozen = close_record_window(*camera.store);
    clip.count = clip.frozen.count;
    clip.trigger_ms = clip.frozen.trigger_ms;
    const double request_time = clip.frozen.request_time;
    const double pre_seconds = static_cast<double>(clip.trigger_ms) / 1000.0;

    // Times count frame numbers (1 ms each) from the request's frame, which
    // lies at the trigger; so the mark stays right even when the ring reached
    // back less than the pre-trigger. Without a frame after the request, time
    // 0 is the first frame at or after request - pre, or else the last frame.
    clip.origin = 0;
    clip.times_ms.assign(clip.count, 0);
    if (clip.count == 0) return;
    auto number_of = [&](uint64_t i) { return frozen_frame(clip.frozen, i).number; };
    int64_t offset = 0;  // time of the frame number below
    uint64_t anchor = first_arrival_at(clip, request_time);
    if (anchor < clip.count) {
        offset = clip.trigger_ms;
    } else {
        anchor = first_arrival_at(clip, request_time - pre_seconds);
        if (anchor == clip.count) anchor = clip.count - 1;
    }
    const uint64_t anchor_number = number_of(anchor);
    clip.origin = clip.count - 1;
    bool origin_found = false;
    for (uint64_t i = 0; i < clip.count; ++i) {
        clip.times_ms[i] = static_cast<int64_t>(number_of(i) - anchor_number) + offset;
        if (!origin_found && clip.times_ms[i] >= 0) {
            clip.origin = i;
            origin_found = true;
        }
    }
}
