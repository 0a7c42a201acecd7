// Threading: see clip_copy.h.
#include "app/clip_copy.h"

#include <algorithm>
#include <cstring>

#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/recording.h"

// Turns a range of the clip's time axis into pointers into the frozen ring, then packs the bytes
// behind them into one buffer with an offset for each frame. The first step copies no picture
// bytes, so its pointers must stay valid until the second returns. An empty range gives an empty
// list with the geometry still filled in.
void describe_clip_range(const CameraState& camera, const ClipTimeline& clip, int first_ms,
                         int last_ms, ClipSource& source) {
    ClipGeometry& g = source.geometry;
    g.width = camera.width;
    g.height = camera.height;
    g.stride = camera.stride;
    g.transfer_size = camera.transfer_size;
    std::memcpy(g.quant_table, camera.quant_table, sizeof g.quant_table);
    source.frames.clear();
    const RecordedClip& frames = clip.frames;
    const std::vector<int64_t>& times = frames.times_ms;
    const uint64_t count = std::min<uint64_t>(frames.count, times.size());
    // Times never decrease: the range is one run of frames.
    const auto first = std::lower_bound(times.begin(), times.begin() + static_cast<ptrdiff_t>(count),
                                        static_cast<int64_t>(first_ms));
    // Both ends count: with times 0, 33, 66, 100 and a range of 30 to 70, the loop starts at index
    // 1 and takes 33 and 66.
    for (uint64_t i = static_cast<uint64_t>(first - times.begin()); i < count && times[i] <= last_ms; ++i) {
        ClipSourceFrame frame;
        const ClipFrame stored = frozen_frame(frames.frozen, i);
        frame.data = stored.data;
        frame.size = std::min(stored.size, camera.transfer_size);
        // Labelled from the request, which a pre-trigger puts after time 0.
        frame.time_ms = static_cast<int>(times[i] - frames.trigger_ms);
        source.frames.push_back(frame);
    }
}

bool copy_clip(const ClipSource& source, ClipCopy& copy, const std::atomic<bool>& stop) {
    copy.geometry = source.geometry;
    size_t total = 0;
    // A frame without data counts as 0 bytes here and below, so the offsets stay inside the
    // buffer.
    for (const ClipSourceFrame& frame : source.frames) total += frame.data ? frame.size : 0;
    copy.bytes.resize(total);
    copy.frames.clear();
    copy.frames.reserve(source.frames.size());
    size_t offset = 0;
    for (const ClipSourceFrame& frame : source.frames) {
        // After a stop the buffer has its full size, but the list names only the frames already
        // copied.
        if (stop.load()) return false;
        ClipCopyFrame out;
        out.offset = offset;
        out.size = frame.data ? frame.size : 0;
        out.time_ms = frame.time_ms;
        if (out.size > 0) std::memcpy(copy.bytes.data() + offset, frame.data, out.size);
        offset += out.size;
        copy.frames.push_back(out);
    }
    return true;
}
