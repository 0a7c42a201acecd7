// The clip as the saver needs it: its own copy of the compressed frames of the
// clip proper, so that a new recording may overwrite the record store while
// the copy is being saved.
#ifndef APP_CLIP_COPY_H
#define APP_CLIP_COPY_H

#include <cstdint>
#include <vector>

#include "common/vxclib.h"

struct CameraState;
struct ClipTimeline;
struct Settings;

struct ClipCopyFrame {
    std::vector<uint8_t> bytes;  // compressed, the bytes the camera sent
    int time_ms = 0;             // from the request (negative before it)
};

struct ClipCopy {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    uint32_t transfer_size = 0;  // what the decoder may read of one frame
    uint8_t quant_table[VXC_QUANT_TABLE_BYTES] = {};
    std::vector<ClipCopyFrame> frames;  // time order, the clip proper (time 0 .. clip length)
};

// Copies the frames of the clip proper (times from 0 up to the clip length)
// out of the record store. Main thread, in playback.
void copy_clip(const CameraState& camera, const ClipTimeline& clip, const Settings& settings,
               ClipCopy& copy);

#endif
