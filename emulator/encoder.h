// Encoder of the emulated camera. It keeps the coded blocks of the still
// background (and of every fan phase) from start-up and codes only the
// blocks that the per-frame layers change, so that a frame costs a few
// hundred block codings at most. A frame that would not fit its transfer
// size is coded again from scratch with coarser steps.
//
// Threading: a FrameEncoder belongs to one thread (the capture thread); the
// EncodedScene it shares is immutable once built.
#ifndef VXCEMU_ENCODER_H
#define VXCEMU_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "emulator/dct.h"
#include "emulator/scene.h"

namespace vxcemu {

// Coded blocks back to back: block i is bytes[offset[i], offset[i + 1]).
// Neighbouring blocks of a row are neighbours here too, so a run of them is
// copied into a frame at once.
struct BlockStore {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> offset{0};
};

struct EncodedScene {
    std::shared_ptr<const SceneAssets> scene;
    QuantFactors quant;   // shift 0
    BlockStore still;     // every block of the background
    BlockStore fan;       // fan_phases x blocks of the fan rectangle
};

// Builds (or returns the already built) coded scene for a size; thread-safe.
std::shared_ptr<const EncodedScene> encoded_scene_for(int width, int height);

// Every block of the still scene in each of its noise patterns, coded and as
// pixels: block b in pattern v is entry v * blocks + b of `codes`, and
// pattern v's picture starts at v * padded_width * padded_height of
// `pixels`. Built on first use; thread-safe.
struct NoisyStill {
    BlockStore codes;
    std::vector<uint8_t> pixels;
};
std::shared_ptr<const NoisyStill> noisy_still_for(const EncodedScene& coded);

// What the camera films: the moving scene or the still one, and the frames
// at which events begin (sorted, each lasting event_frames frames).
struct FilmedScene {
    bool moving = true;
    std::vector<uint64_t> events;
};

struct FrameEncoder {
    std::shared_ptr<const EncodedScene> coded;
    FilmedScene filmed;
    std::shared_ptr<const NoisyStill> noisy;  // the still scene's blocks (still scene only)
    std::vector<uint8_t> work;        // padded picture; valid inside this frame's layer blocks
    std::vector<uint8_t> shown;       // pixels that each fresh block's code shows
    std::vector<uint8_t> fresh_code;  // max_block_bytes per block
    std::vector<uint16_t> fresh_bytes;
    std::vector<uint8_t> fresh;       // 1: the block's code is in fresh_code
    std::vector<int> fresh_in_row;    // fresh blocks per block row
    std::vector<uint8_t> marked;      // scratch: block in this frame's layers
    std::vector<int> current, previous;  // layer blocks of this and the last frame
    std::vector<uint8_t> full;        // whole picture, for the coarser fallback
    uint64_t coarse_frames = 0;       // frames that needed coarser steps
};

void encoder_init(FrameEncoder& e, std::shared_ptr<const EncodedScene> coded, const FilmedScene& filmed = {});

// Codes frame k into dst (at most capacity bytes); returns the frame's size,
// 0 only when capacity cannot hold even the header.
size_t encode_frame(FrameEncoder& e, uint64_t k, uint8_t* dst, size_t capacity);

// Codes a picture with the camera's table, trying steps << 0 .. << 7 and
// finally DC only, so that the result always fits when capacity is
// transfer_size_for(width, height). Blocks crossing the right or bottom edge
// repeat the edge pixels, unless the buffer holds pixels up to
// present_width x present_height (0: width x height) beyond it. Returns the
// size, 0 when even the header does not fit.
size_t encode_picture(const uint8_t* pixels, int width, int height, int stride, uint8_t* dst, size_t capacity,
                      int present_width = 0, int present_height = 0);

}  // namespace vxcemu

#endif
