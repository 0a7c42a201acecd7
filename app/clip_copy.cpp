// Main thread only, in playback: the record store is not written then (see
// timeline.cpp), so its slots are read without the camera mutex.
#include "app/clip_copy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/timeline.h"
#include "camera/camera.h"

void copy_clip(const CameraState& camera, const ClipTimeline& clip, const Settings& settings,
               ClipCopy& copy) {
    copy.width = camera.width;
    copy.height = camera.height;
    copy.stride = camera.stride;
    std::memcpy(copy.quant_table, camera.quant_table, sizeof copy.quant_table);
    copy.frames.clear();
    const size_t count = std::min<size_t>(clip.times.size(), camera.record_slots.size());
    for (size_t i = 0; i < count; ++i) {
        const double time = clip.times[i];
        // The same frames that count as n in playback.
        if (time < 0.0 || time >= settings.record_seconds) continue;
        ClipCopyFrame frame;
        frame.bytes = camera.record_slots[i];
        frame.time_ms = static_cast<int>(std::lround(time * 1000.0));
        copy.frames.push_back(std::move(frame));
    }
}
