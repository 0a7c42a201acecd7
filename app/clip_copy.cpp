// Main thread only, in playback: the ring is frozen until back to live (see
// camera/recording.h), so the clip's slots are read without the camera mutex.
#include "app/clip_copy.h"

#include <algorithm>
#include <cstring>

#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/recording.h"

void copy_clip(const CameraState& camera, const ClipTimeline& clip, ClipCopy& copy) {
    copy.width = camera.width;
    copy.height = camera.height;
    copy.stride = camera.stride;
    copy.transfer_size = camera.transfer_size;
    std::memcpy(copy.quant_table, camera.quant_table, sizeof copy.quant_table);
    copy.frames.clear();
    const RecordedClip& frames = clip.frames;
    // The same frames that count as n in playback: n from the origin on.
    const uint64_t end = frames.origin + static_cast<uint64_t>(clip.n);
    for (uint64_t i = frames.origin; i < end && i < frames.times_ms.size(); ++i) {
        uint32_t size = 0;
        const uint8_t* data = clip_frame_data(camera, frames, i, &size);
        ClipCopyFrame frame;
        // Only the bytes that came: the saver pads them to the transfer size.
        if (data && size > 0) frame.bytes.assign(data, data + std::min(size, camera.transfer_size));
        // Labelled from the request, which a pre-trigger puts after time 0.
        frame.time_ms = static_cast<int>(frames.times_ms[i] - frames.trigger_ms);
        copy.frames.push_back(std::move(frame));
    }
}
