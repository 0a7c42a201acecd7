// The clip as the saver needs it. The control loop names the frames of a
// range of the clip's time axis (describe_clip_range: a few pointers, no
// bytes); the saver's thread then copies their compressed bytes out of the
// frozen record store (copy_clip) into a copy of its own, so that a new
// recording may overwrite the store while the copy is being saved.
//
// Threading: describe_clip_range on the main thread, in playback. copy_clip on
// any thread, but it reads the clip's FrozenClip (camera/record_store.h), so
// the loop holds "live" back until the copy is done (clip_copy_pending in
// app/clip_save.h).
#ifndef APP_CLIP_COPY_H
#define APP_CLIP_COPY_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/vxclib.h"

struct CameraState;
struct ClipTimeline;

// What the decoder needs to know of the camera's frames.
struct ClipGeometry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    uint32_t transfer_size = 0;  // what the decoder may read of one frame
    uint8_t quant_table[VXC_QUANT_TABLE_BYTES] = {};
};

struct ClipSourceFrame {
    const uint8_t* data = nullptr;  // in the frozen ring
    uint32_t size = 0;              // the bytes that came, at most the transfer size
    int time_ms = 0;                // from the request (negative before it)
};

struct ClipSource {
    ClipGeometry geometry;
    std::vector<ClipSourceFrame> frames;  // time order
};

struct ClipCopyFrame {
    size_t offset = 0;  // into ClipCopy::bytes
    uint32_t size = 0;
    int time_ms = 0;    // from the request (negative before it)
};

struct ClipCopy {
    ClipGeometry geometry;
    std::vector<uint8_t> bytes;         // every frame's compressed bytes, one after another
    std::vector<ClipCopyFrame> frames;  // time order
};

// The frames whose times on the clip's time axis lie in [first_ms, last_ms]
// (the clip proper is [0, clip length - 1]).
void describe_clip_range(const CameraState& camera, const ClipTimeline& clip, int first_ms,
                         int last_ms, ClipSource& source);

// Copies the source's bytes; false (copy incomplete) when `stop` was raised.
bool copy_clip(const ClipSource& source, ClipCopy& copy, const std::atomic<bool>& stop);

#endif
