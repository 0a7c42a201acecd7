// The picture the emulated camera films: a fan at 1,500 rpm, a bouncing
// ball over a ruler, a stopwatch dial with a 100 ms and a 1 s hand, a
// frame counter and the machine-readable frame stamp (stamp.h).
//
// Everything is laid out on an 800 x 600 design and scaled to the camera's
// size. The picture is split so that a frame costs little to produce:
//   - a still background, drawn once;
//   - the fan, periodic (one turn of fan_phases frames), drawn once per phase;
//   - per-frame layers (ball, shadow, hands, counter, stamp) inside small
//     rectangles, drawn over the background each frame.
// Pictures are padded to whole 8x8 blocks; the padding is simply more scene.
#ifndef VXCEMU_SCENE_H
#define VXCEMU_SCENE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "emulator/draw.h"

namespace vxcemu {

constexpr int fan_phases = 40;  // 9 degrees a frame: 1,500 rpm at 1,000 fps
constexpr int max_layer_rects = 8;

struct BallSprite {
    int size = 0;                  // square side in pixels
    std::vector<uint8_t> value;    // shade, size * size
    std::vector<uint8_t> alpha;    // coverage 0..255, size * size
};

struct SceneAssets {
    int width = 0, height = 0;     // the picture
    int cols = 0, rows = 0;        // 8x8 blocks
    int padded_width = 0, padded_height = 0;
    double sx = 1.0, sy = 1.0, s = 1.0;  // design-to-pixel scales (s: sizes)

    std::vector<uint8_t> background;  // padded_width * padded_height, no fan blades

    Rect fan_blocks;                  // block rectangle covered by the fan
    int fan_width = 0, fan_height = 0;
    std::vector<uint8_t> fan_pixels;  // fan_phases pictures of fan_width * fan_height

    BallSprite ball[4][4];            // quarter-pixel positions
};

// Builds (or returns the already built) scene for a picture size; thread-safe.
std::shared_ptr<const SceneAssets> scene_for(int width, int height);

inline int scene_phase(uint64_t k) { return static_cast<int>(k % fan_phases); }

inline bool block_in_fan(const SceneAssets& s, int bx, int by) {
    return bx >= s.fan_blocks.x0 && bx < s.fan_blocks.x1 && by >= s.fan_blocks.y0 && by < s.fan_blocks.y1;
}

// Copies the 8x8 block (bx, by) of the still picture at fan phase `phase`.
void scene_base_block(const SceneAssets& s, int phase, int bx, int by, uint8_t* dst, int dst_stride);

// Rectangles (padded picture coordinates) that frame k's layers draw into.
int scene_layer_rects(const SceneAssets& s, uint64_t k, Rect* rects);

// Draws frame k's layers over a padded picture that already holds the still
// picture inside every rectangle of scene_layer_rects.
void scene_draw_layers(const SceneAssets& s, uint64_t k, uint8_t* picture);

// The whole padded picture of frame k.
void scene_render(const SceneAssets& s, uint64_t k, uint8_t* picture);

}  // namespace vxcemu

#endif
