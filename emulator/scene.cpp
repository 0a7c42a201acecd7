// Threading: scene_for may be called from any thread (cache_mutex guards
// the cache); a built scene is immutable and shared without a lock.
#include "emulator/scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "emulator/stamp.h"

namespace vxcemu {

namespace {

constexpr double pi = 3.14159265358979323846;

// Design coordinates (800 x 600).
constexpr double fan_x = 215, fan_y = 345, fan_radius = 118, hub_radius = 30;
constexpr double dial_x = 650, dial_y = 140, dial_radius = 78;
constexpr double floor_y = 540, ball_radius = 22, ball_left = 480, ball_right = 755, bounce_height = 300;
// Compared with k directly, so one frame counts as 1 ms. The ball's whole path repeats only after
// 92,800 frames, the least common multiple of the two periods.
constexpr uint64_t bounce_period_ms = 640, sweep_period_ms = 2900;
constexpr double ruler_x = 445;
constexpr double counter_x = 16, counter_y = 122, counter_cell = 2;
// The sum of four uniform bytes spreads by 147.8; this makes it the noise's.
constexpr double noise_divisor = 147.8 / 1.5;
// The event's ball: it crosses from left to right through the middle.
constexpr double event_radius = 80, event_y = 330, event_x0 = 110, event_x1 = 690, event_value = 228;

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

struct BallState {
    double x, y;     // centre, pixels
    double lift;     // 0 on the floor .. 1 at the top of the bounce
};

// Computes the position from k alone, with no state between frames, so any frame can be drawn on
// its own. The sweep is a triangle wave and the bounce a parabola: at k = 160, b is 0.25, lift
// 0.75 and the centre's design y is 518 - 225 = 293.
BallState ball_state(const SceneAssets& s, uint64_t k) {
    const double u = static_cast<double>(k % sweep_period_ms) / sweep_period_ms;
    const double sweep = u < 0.5 ? 2.0 * u : 2.0 - 2.0 * u;
    const double b = static_cast<double>(k % bounce_period_ms) / bounce_period_ms;
    const double lift = 4.0 * b * (1.0 - b);
    BallState st;
    st.x = (ball_left + (ball_right - ball_left) * sweep) * s.sx;
    st.y = (floor_y - ball_radius - bounce_height * lift) * s.sy;
    st.lift = lift;
    return st;
}

// The extra pixel leaves room for the soft edge and for a centre shifted by up to 3/4 pixel. At
// scale 1 this gives 23, hence sprites 47 pixels wide.
int ball_half(const SceneAssets& s) { return static_cast<int>(std::ceil(ball_radius * s.s)) + 1; }

// Renders one sprite for each quarter-pixel offset in x and y, so that draw_ball can move the ball
// smoothly without shading it again.
void build_ball_sprites(SceneAssets& s) {
    const double r = ball_radius * s.s;
    const int half = ball_half(s);
    const int n = 2 * half + 1;
    for (int qy = 0; qy < 4; ++qy) {
        for (int qx = 0; qx < 4; ++qx) {
            BallSprite& sp = s.ball[qy][qx];
            sp.size = n;
            sp.value.assign(static_cast<size_t>(n) * n, 0);
            sp.alpha.assign(static_cast<size_t>(n) * n, 0);
            const double cx = half + qx / 4.0, cy = half + qy / 4.0;
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                    const double d = std::sqrt(dx * dx + dy * dy);
                    const double a = clamp01(r + 0.5 - d);
                    if (a <= 0.0) continue;
                    const double nx = dx / r, ny = dy / r;
                    // Rim pixels can lie just outside the unit circle; the clamp keeps the square
                    // root's argument from going negative there.
                    const double nz = std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
                    const double lambert = std::max(0.0, -0.42 * nx - 0.52 * ny + 0.74 * nz);
                    const double gloss = 45.0 * std::exp(-((nx + 0.38) * (nx + 0.38) + (ny + 0.45) * (ny + 0.45)) * 14.0);
                    const double v = std::min(250.0, 32.0 + 130.0 * lambert + gloss);
                    sp.value[static_cast<size_t>(y) * n + x] = static_cast<uint8_t>(v + 0.5);
                    sp.alpha[static_cast<size_t>(y) * n + x] = static_cast<uint8_t>(a * 255.0 + 0.5);
                }
            }
        }
    }
}

void draw_background(SceneAssets& s) {
    const int w = s.padded_width, h = s.padded_height;
    s.background.assign(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        const double ny = (y + 0.5) / s.height * 2.0 - 1.0;
        for (int x = 0; x < w; ++x) {
            const double nx = (x + 0.5) / s.width * 2.0 - 1.0;
            const double v = 52.0 + 9.0 * ny - 9.0 * (nx * nx + ny * ny);
            s.background[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v + 0.5);
        }
    }
    Canvas c{s.background.data(), w, Rect{0, 0, w, h}};
    const double sx = s.sx, sy = s.sy, sz = s.s;
    auto X = [&](double v) { return v * sx; };
    auto Y = [&](double v) { return v * sy; };

    // Fan housing with its four screws and the guard ring.
    fill_rect(c, X(fan_x - 142), Y(fan_y - 142), X(fan_x + 142), Y(fan_y + 142), 96);
    fill_rect(c, X(fan_x - 140), Y(fan_y - 140), X(fan_x + 140), Y(fan_y + 140), 33);
    for (int i = 0; i < 4; ++i) {
        const double px = X(fan_x + (i % 2 ? 124 : -124)), py = Y(fan_y + (i / 2 ? 124 : -124));
        fill_disc(c, px, py, 6 * sz, 122);
        draw_segment(c, px - 4 * sz, py - 4 * sz, px + 4 * sz, py + 4 * sz, 0.9 * sz, 55);
    }
    draw_ring(c, X(fan_x), Y(fan_y), 122 * sz, 1.0 * sz, 70);
    draw_ring(c, X(fan_x), Y(fan_y), 127 * sz, 2.5 * sz, 128);
    const char* rpm = "1500 RPM";
    draw_text(c, X(fan_x) - text_width(rpm, 2 * sz) / 2, Y(fan_y + 157), 2 * sz, rpm, 150);

    // Stopwatch dial: 50 ticks, one every 2 ms of the fast hand's 100 ms turn.
    fill_disc(c, X(dial_x), Y(dial_y), dial_radius * sz, 76);
    draw_ring(c, X(dial_x), Y(dial_y), dial_radius * sz, 3 * sz, 182);
    for (int i = 0; i < 50; ++i) {
        // Minus a quarter turn puts tick 0 at twelve o'clock; as y grows downwards, rising angles
        // run clockwise. hands() uses the same offset, so the fast hand at k % 100 = 10 points at
        // tick 5.
        const double a = i * 2.0 * pi / 50.0 - pi / 2.0;
        const bool major = i % 5 == 0;
        const double r0 = (major ? 61 : 68) * sz, r1 = 73 * sz;
        draw_segment(c, X(dial_x) + std::cos(a) * r0, Y(dial_y) + std::sin(a) * r0, X(dial_x) + std::cos(a) * r1,
                     Y(dial_y) + std::sin(a) * r1, (major ? 1.6 : 0.8) * sz, major ? 215 : 168);
    }
    const char* dial_label = "100 MS";
    draw_text(c, X(dial_x) - text_width(dial_label, 2 * sz) / 2, Y(dial_y + 92), 2 * sz, dial_label, 150);

    draw_text(c, X(160), Y(22), 3 * sz, "TQ-3 EMULATOR", 190);
    draw_text(c, X(160), Y(54), 3 * sz, "1000 FPS", 150);

    // Ruler beside the ball's path (tick every 10 px, long tick every 50 px) and the floor.
    draw_segment(c, X(ruler_x), Y(190), X(ruler_x), Y(floor_y), 0.9 * sz, 150);
    for (int i = 0; i <= 35; ++i) {
        const double y = Y(floor_y - 10.0 * i);
        draw_segment(c, X(ruler_x) - (i % 5 == 0 ? 12 : 5) * sz, y, X(ruler_x), y, 0.7 * sz, 150);
    }
    fill_rect(c, X(ruler_x - 5), Y(floor_y), X(785), Y(floor_y + 4), 190);
    fill_rect(c, X(ruler_x - 5), Y(floor_y + 4), X(785), Y(floor_y + 28), 88);
    for (double x = 460; x <= 780; x += 20)
        draw_segment(c, X(x), Y(floor_y + 28), X(x), Y(floor_y + 34), 0.8 * sz, 140);
}

// Draws every phase as a complete picture of the fan's block rectangle, so scene_base_block can
// copy blocks from it just as from the background. Needs the finished background and the block
// counts.
void draw_fan_phases(SceneAssets& s) {
    const double sz = s.s;
    const double cx = fan_x * s.sx, cy = fan_y * s.sy;
    const double reach = (fan_radius + 3) * sz;
    // Rounded outwards to whole blocks, so no block is part fan picture and part background. At
    // 800 x 600 the fan spans 94 to 336 across, which gives block columns 11 to 41 and a width of
    // 248 pixels.
    s.fan_blocks = intersect(Rect{static_cast<int>(std::floor((cx - reach) / 8)), static_cast<int>(std::floor((cy - reach) / 8)),
                                  static_cast<int>(std::ceil((cx + reach) / 8)), static_cast<int>(std::ceil((cy + reach) / 8))},
                             Rect{0, 0, s.cols, s.rows});
    s.fan_width = (s.fan_blocks.x1 - s.fan_blocks.x0) * 8;
    s.fan_height = (s.fan_blocks.y1 - s.fan_blocks.y0) * 8;
    const size_t phase_bytes = static_cast<size_t>(s.fan_width) * s.fan_height;
    s.fan_pixels.assign(phase_bytes * fan_phases, 0);
    const int ox = s.fan_blocks.x0 * 8, oy = s.fan_blocks.y0 * 8;
    const double lx = cx - ox, ly = cy - oy;  // fan centre in the phase picture

    for (int p = 0; p < fan_phases; ++p) {
        uint8_t* img = s.fan_pixels.data() + phase_bytes * p;
        for (int y = 0; y < s.fan_height; ++y)
            std::memcpy(img + static_cast<size_t>(y) * s.fan_width,
                        s.background.data() + static_cast<size_t>(oy + y) * s.padded_width + ox, s.fan_width);
        const double turn = p * 2.0 * pi / fan_phases;
        for (int y = 0; y < s.fan_height; ++y) {
            for (int x = 0; x < s.fan_width; ++x) {
                // Back to design units, so the radii below need no scaling; edge is multiplied by
                // sz to get its ramp in pixels again.
                const double dx = (x + 0.5 - lx) / sz, dy = (y + 0.5 - ly) / sz;
                const double r = std::sqrt(dx * dx + dy * dy);
                if (r > fan_radius + 2 || r < hub_radius - 4) continue;
                const double phi = std::atan2(dy, dx);
                const double rr = r / fan_radius;
                for (int blade = 0; blade < 3; ++blade) {
                    // Swept blades, widening towards the tip, shaded across their width.
                    const double axis = turn + blade * 2.0 * pi / 3.0 + 0.45 * rr * rr;
                    // Wraps the difference into -pi .. pi; without it, part of a blade lying
                    // across the seam of atan2 would go missing.
                    const double delta = std::remainder(phi - axis, 2.0 * pi);
                    const double half = 0.16 + 0.30 * rr;
                    // Distance to the nearest blade edge: angle times radius gives the arc length
                    // to the sides, and fan_radius - r the way to the tip. It is negative outside
                    // the blade, so cover fades to 0 there.
                    const double edge = std::min((half - std::fabs(delta)) * r, fan_radius - r) * sz;
                    const double cover = clamp01(edge + 0.5);
                    if (cover > 0.0)
                        blend(img[static_cast<size_t>(y) * s.fan_width + x], 122.0 + 40.0 * rr - 18.0 * delta / half, cover);
                }
            }
        }
        Canvas c{img, s.fan_width, Rect{0, 0, s.fan_width, s.fan_height}};
        // A dark mark on one blade, so that single turns can be counted.
        const double mr = 0.76 * fan_radius, ma = turn + 0.45 * 0.76 * 0.76;
        // ma repeats the blades' sweep formula at 0.76 of the radius, which keeps the mark on the
        // first blade's axis. Change both formulas together.
        fill_disc(c, lx + std::cos(ma) * mr * sz, ly + std::sin(ma) * mr * sz, 7 * sz, 45);
        fill_disc(c, lx, ly, hub_radius * sz, 102);
        draw_ring(c, lx, ly, hub_radius * sz, 2 * sz, 176);
        for (int i = 0; i < 3; ++i) {
            const double a = turn + i * 2.0 * pi / 3.0 + pi / 3.0;
            fill_disc(c, lx + std::cos(a) * 17 * sz, ly + std::sin(a) * 17 * sz, 3.2 * sz, 55);
        }
        fill_disc(c, lx, ly, 8 * sz, 160);
    }
}

struct Hand {
    double ax, ay, bx, by, half_width, value;
};

// Writes two entries, the slow hand first, so that the fast one is drawn over it. They turn once
// in 1,000 and 100 frames: at k = 25 the fast hand points right, at k = 250 the slow one does.
void hands(const SceneAssets& s, uint64_t k, Hand* out) {
    const double cx = dial_x * s.sx, cy = dial_y * s.sy, sz = s.s;
    const double fast = static_cast<double>(k % 100) * 2.0 * pi / 100.0 - pi / 2.0;
    const double slow = static_cast<double>(k % 1000) * 2.0 * pi / 1000.0 - pi / 2.0;
    out[0] = Hand{cx, cy, cx + std::cos(slow) * 44 * sz, cy + std::sin(slow) * 44 * sz, 2.6 * sz, 196};
    out[1] = Hand{cx - std::cos(fast) * 12 * sz, cy - std::sin(fast) * 12 * sz, cx + std::cos(fast) * 64 * sz,
                  cy + std::sin(fast) * 64 * sz, 1.5 * sz, 238};
}

Rect hand_rect(const Hand& h) {
    return bounds_of(std::min(h.ax, h.bx) - h.half_width, std::min(h.ay, h.by) - h.half_width,
                     std::max(h.ax, h.bx) + h.half_width, std::max(h.ay, h.by) + h.half_width, 1);
}

// Wraps to 00000000 after 99,999,999, so the text is always eight digits, the length counter_rect
// measures, and takes 9 of the 16 bytes with its terminator.
void counter_text(uint64_t k, char* text) { std::snprintf(text, 16, "%08u", static_cast<unsigned>(k % 100000000u)); }

Rect counter_rect(const SceneAssets& s) {
    const double x = counter_x * s.sx, y = counter_y * s.sy, cell = counter_cell * s.s;
    return bounds_of(x, y, x + text_width("00000000", cell), y + 7 * cell, 1);
}

Rect shadow_rect(const SceneAssets& s, const BallState& b) {
    const double rx = (ball_radius + 8) * s.s, ry = 5 * s.s;
    return bounds_of(b.x - rx, floor_y * s.sy - ry, b.x + rx, floor_y * s.sy + ry, 1);
}

// Has the sprite's size and whole-pixel origin, so a pixel's offset from this corner is its sprite
// index. Not clipped; callers intersect it with the picture.
Rect ball_rect(const SceneAssets& s, const BallState& b) {
    const int half = ball_half(s);
    const int x0 = static_cast<int>(std::floor(b.x)) - half, y0 = static_cast<int>(std::floor(b.y)) - half;
    return Rect{x0, y0, x0 + 2 * half + 1, y0 + 2 * half + 1};
}

void draw_shadow(const SceneAssets& s, const BallState& b, const Rect& r, uint8_t* pic) {
    const double rx = ball_radius * s.s * (1.3 - 0.7 * b.lift), ry = 3.5 * s.s;
    const double cy = (floor_y + 1) * s.sy, darkness = 0.7 * (1.0 - 0.6 * b.lift);
    for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x) {
            const double dx = (x + 0.5 - b.x) / rx, dy = (y + 0.5 - cy) / ry;
            const double cover = clamp01((1.0 - std::sqrt(dx * dx + dy * dy)) * 3.0);
            if (cover <= 0.0) continue;
            uint8_t& p = pic[static_cast<size_t>(y) * s.padded_width + x];
            p = static_cast<uint8_t>(p * (1.0 - darkness * cover) + 0.5);
        }
    }
}

void draw_ball(const SceneAssets& s, const BallState& b, const Rect& clip, uint8_t* pic) {
    // The fraction picks the sprite: x = 617.6 gives 0.6 x 4 = 2.4, so qx = 2. ball_rect drops the
    // same fraction, and the two together put the drawn centre within a quarter pixel of b.
    const int qx = static_cast<int>((b.x - std::floor(b.x)) * 4.0) & 3;
    const int qy = static_cast<int>((b.y - std::floor(b.y)) * 4.0) & 3;
    const BallSprite& sp = s.ball[qy][qx];
    const Rect full = ball_rect(s, b);
    const Rect r = intersect(full, clip);
    for (int y = r.y0; y < r.y1; ++y) {
        // Indexed from the unclipped rectangle; counting from r would shift the ball's image when
        // an edge cuts it off.
        const size_t row = static_cast<size_t>(y - full.y0) * sp.size;
        for (int x = r.x0; x < r.x1; ++x) {
            const uint8_t a = sp.alpha[row + (x - full.x0)];
            if (a == 0) continue;
            blend(pic[static_cast<size_t>(y) * s.padded_width + x], sp.value[row + (x - full.x0)], a / 255.0);
        }
    }
}

// Sizes and scales come first since the drawing steps use them, and the background before the fan
// phases, which copy it.
std::shared_ptr<SceneAssets> build_scene(int width, int height) {
    auto s = std::make_shared<SceneAssets>();
    s->width = width;
    s->height = height;
    s->cols = (width + 7) / 8;
    s->rows = (height + 7) / 8;
    s->padded_width = s->cols * 8;
    s->padded_height = s->rows * 8;
    s->sx = width / 800.0;
    s->sy = height / 600.0;
    // One scale for radii and strokes keeps circles round when the picture is not 4:3; 1280 x 720
    // gives sx 1.6, sy 1.2 and s 1.2.
    s->s = std::min(s->sx, s->sy);
    draw_background(*s);
    draw_fan_phases(*s);
    build_ball_sprites(*s);
    return s;
}

}  // namespace

// The lock is held while building, so threads asking for the same new size build it once, and
// requests for other sizes wait as well. Cached scenes are kept until the program ends.
std::shared_ptr<const SceneAssets> scene_for(int width, int height) {
    static std::mutex cache_mutex;  // guards cache
    static std::map<std::pair<int, int>, std::shared_ptr<const SceneAssets>> cache;
    std::lock_guard<std::mutex> lock(cache_mutex);
    auto& entry = cache[{width, height}];
    // If building throws, the entry stays empty and the next call tries again.
    if (!entry) entry = build_scene(width, height);
    return entry;
}

// The phase matters only inside the fan rectangle; it must lie in 0 .. fan_phases - 1 there, as it
// is not checked.
void scene_base_block(const SceneAssets& s, int phase, int bx, int by, uint8_t* dst, int dst_stride) {
    const uint8_t* src;
    size_t stride;
    if (block_in_fan(s, bx, by)) {
        stride = s.fan_width;
        // Skips whole phase pictures, then counts from the fan rectangle's own corner: the second
        // block of its second row starts at 8 x 248 + 8 = 1992 when fan_width is 248.
        src = s.fan_pixels.data() + static_cast<size_t>(s.fan_width) * s.fan_height * phase +
              static_cast<size_t>((by - s.fan_blocks.y0) * 8) * stride + (bx - s.fan_blocks.x0) * 8;
    } else {
        stride = s.padded_width;
        src = s.background.data() + static_cast<size_t>(by * 8) * stride + bx * 8;
    }
    for (int y = 0; y < 8; ++y) std::memcpy(dst + static_cast<size_t>(y) * dst_stride, src + y * stride, 8);
}

namespace {

// Divides by event_frames - 1 so that the last frame reaches the end: age 0 gives 110 and age 49
// gives 690 design units.
double event_x(const SceneAssets& s, int64_t age) {
    return (event_x0 + (event_x1 - event_x0) * static_cast<double>(age) / (event_frames - 1)) * s.sx;
}

Rect event_rect(const SceneAssets& s, int64_t age) {
    const double x = event_x(s, age), y = event_y * s.sy, r = event_radius * s.s;
    return bounds_of(x - r, y - r, x + r, y + r, 1);
}

void draw_event(const SceneAssets& s, int64_t age, const Rect& clip, uint8_t* picture) {
    Canvas c{picture, s.padded_width, clip};
    const double x = event_x(s, age), y = event_y * s.sy, r = event_radius * s.s;
    fill_disc(c, x, y, r, event_value - 40);
    fill_disc(c, x - 0.2 * r, y - 0.2 * r, 0.7 * r, event_value);
}

// The SplitMix64 step: nearby inputs such as consecutive frame numbers give unrelated-looking
// outputs, and distinct inputs never give the same one.
uint64_t mix(uint64_t v) {
    v += 0x9E3779B97F4A7C15ull;
    v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
    v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
    return v ^ (v >> 31);
}

}  // namespace

uint64_t still_noise_seed(uint64_t k) { return mix(k); }

// The noise follows from variant, bx and by alone, not from the frame, so a block in a given
// variant can be prepared once and reused. It is added to the pixels already in block, so a second
// call would add it twice.
void add_still_noise(int variant, int bx, int by, uint8_t* block, int stride) {
    // The noise of each sum of four uniform bytes (0 .. 1020), rounded.
    static const std::vector<int8_t> noise_of = [] {
        std::vector<int8_t> table(1021);
        // The sum 510 is the middle and gives 0; the extremes 0 and 1020 give -5 and 5, as 510 /
        // 98.5 is about 5.2.
        for (int n = 0; n <= 1020; ++n) table[n] = static_cast<int8_t>(std::lround((n - 510) / noise_divisor));
        return table;
    }();
    // Each value has its own bit range, so no two blocks or variants share a start state as long
    // as bx and by stay below 2^24.
    uint64_t state = mix((static_cast<uint64_t>(variant) << 48) ^ (static_cast<uint64_t>(by) << 24) ^
                         static_cast<uint64_t>(bx));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The sum of four uniform draws: close to a normal spread.
            state = mix(state);
            // Takes every other byte of state; the sum is at most 4 x 255 = 1020, the table's last
            // index.
            const int n = static_cast<int>((state & 0xFF) + ((state >> 16) & 0xFF) + ((state >> 32) & 0xFF) +
                                           ((state >> 48) & 0xFF));
            uint8_t& p = block[static_cast<size_t>(y) * stride + x];
            // Computed as int and clamped, since a byte would wrap: 254 + 5 must give 255, not 3.
            const int v = p + noise_of[n];
            p = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
}

// The order is a contract with scene_draw_layers: shadow, ball, two hands, counter, stamp, event.
// rects needs room for up to seven entries; the still scene without an event yields one.
int scene_layer_rects(const SceneAssets& s, uint64_t k, Rect* rects, const FrameContent& content) {
    const Rect all{0, 0, s.padded_width, s.padded_height};
    int sx0, sy0, sx1, sy1;
    frame_stamp_bounds(s.width, s.height, &sx0, &sy0, &sx1, &sy1);
    int n = 0;
    if (content.moving) {
        const BallState b = ball_state(s, k);
        Hand h[2];
        hands(s, k, h);
        rects[n++] = intersect(shadow_rect(s, b), all);
        rects[n++] = intersect(ball_rect(s, b), all);
        rects[n++] = intersect(hand_rect(h[0]), all);
        rects[n++] = intersect(hand_rect(h[1]), all);
        rects[n++] = intersect(counter_rect(s), all);
    }
    rects[n++] = intersect(Rect{sx0, sy0, sx1, sy1}, all);
    // Must stay last: scene_draw_layers finds it at rects[n - 1].
    if (content.event_age >= 0) rects[n++] = intersect(event_rect(s, content.event_age), all);
    return n;
}

void scene_draw_layers(const SceneAssets& s, uint64_t k, uint8_t* picture, const FrameContent& content) {
    Rect rects[max_layer_rects];
    const int n = scene_layer_rects(s, k, rects, content);
    if (content.moving) {
        const BallState b = ball_state(s, k);
        draw_shadow(s, b, rects[0], picture);
        draw_ball(s, b, rects[1], picture);

        Hand h[2];
        hands(s, k, h);
        for (int i = 0; i < 2; ++i) {
            Canvas c{picture, s.padded_width, rects[2 + i]};
            draw_segment(c, h[i].ax, h[i].ay, h[i].bx, h[i].by, h[i].half_width, h[i].value);
            // Drawn once per hand because each canvas is clipped to that hand's rectangle, which
            // alone may not hold the whole cap.
            fill_disc(c, dial_x * s.sx, dial_y * s.sy, 5 * s.s, 222);
        }

        char text[16];
        counter_text(k, text);
        Canvas counter{picture, s.padded_width, rects[4]};
        draw_text(counter, counter_x * s.sx, counter_y * s.sy, counter_cell * s.s, text, 205);
    }
    if (content.event_age >= 0) draw_event(s, content.event_age, rects[n - 1], picture);

    // Last, so that no other layer can cover a cell. Only the low 32 bits of k are stored, so
    // stamps repeat after 2^32 frames.
    write_frame_stamp(picture, s.width, s.height, s.padded_width, static_cast<uint32_t>(k));
}

void scene_render(const SceneAssets& s, uint64_t k, uint8_t* picture, const FrameContent& content) {
    const int phase = scene_phase(k, content.moving);
    const uint64_t seed = still_noise_seed(k);
    for (int by = 0; by < s.rows; ++by)
        for (int bx = 0; bx < s.cols; ++bx) {
            uint8_t* block = picture + static_cast<size_t>(by * 8) * s.padded_width + bx * 8;
            scene_base_block(s, phase, bx, by, block, s.padded_width);
            // Noise goes on before the layers, so the stamp and the event's ball stay free of it.
            if (!content.moving)
                add_still_noise(still_noise_variant(seed, by * s.cols + bx), bx, by, block, s.padded_width);
        }
    scene_draw_layers(s, k, picture, content);
}

}  // namespace vxcemu
