// The picture the emulated camera films: a fan at 1,500 rpm, a bouncing
// ball over a ruler, a stopwatch dial with a 100 ms and a 1 s hand, a
// frame counter and the machine-readable frame stamp (stamp.h). The still
// scene (VXCEMU_SCENE=still) keeps the fan and the dial at rest and shows
// the same picture in every frame, with sensor noise and the frame stamp.
// In either scene an event (VXCEMU_EVENTS) sends a large bright ball across
// the middle of the picture in event_frames frames.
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
constexpr uint64_t event_frames = 50;  // an event lasts 50 ms
constexpr int noise_variants = 8;      // noise patterns of each block of the still scene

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

// What a frame shows besides the still background.
struct FrameContent {
    bool moving = true;       // fan, ball, hands and counter move (false: the still scene)
    int64_t event_age = -1;   // frame of a running event (0 .. event_frames - 1), or -1
};

inline int scene_phase(uint64_t k, bool moving = true) {
    return moving ? static_cast<int>(k % fan_phases) : 0;
}

// The sensor noise of the still scene: block b (by * cols + bx) of frame k
// shows noise pattern still_noise_variant(still_noise_seed(k), b) of
// noise_variants, added by add_still_noise (1.5 grey levels of spread, as a
// sensor's at a short exposure).
uint64_t still_noise_seed(uint64_t k);
inline int still_noise_variant(uint64_t seed, int block) {
    // Multiplicative hashing: the top bits spread neighbouring blocks apart.
    return static_cast<int>(((seed + static_cast<uint64_t>(block)) * 0x9E3779B97F4A7C15ull) >> 61);
}
static_assert(noise_variants == 8, "three bits of the hash choose the pattern");
void add_still_noise(int variant, int bx, int by, uint8_t* block, int stride);

inline bool block_in_fan(const SceneAssets& s, int bx, int by) {
    return bx >= s.fan_blocks.x0 && bx < s.fan_blocks.x1 && by >= s.fan_blocks.y0 && by < s.fan_blocks.y1;
}

// Copies the 8x8 block (bx, by) of the still picture at fan phase `phase`.
void scene_base_block(const SceneAssets& s, int phase, int bx, int by, uint8_t* dst, int dst_stride);

// Rectangles (padded picture coordinates) that frame k's layers draw into.
int scene_layer_rects(const SceneAssets& s, uint64_t k, Rect* rects, const FrameContent& content = {});

// Draws frame k's layers over a padded picture that already holds the still
// picture inside every rectangle of scene_layer_rects.
void scene_draw_layers(const SceneAssets& s, uint64_t k, uint8_t* picture, const FrameContent& content = {});

// The whole padded picture of frame k (with the still scene's noise).
void scene_render(const SceneAssets& s, uint64_t k, uint8_t* picture, const FrameContent& content = {});

}  // namespace vxcemu

#endif
