// Anti-aliased grey drawing primitives for the emulated camera's scene.
// Every primitive blends into the canvas inside its clip rectangle only.
#ifndef VXCEMU_DRAW_H
#define VXCEMU_DRAW_H

#include <cstdint>

namespace vxcemu {

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // half-open
};

struct Canvas {
    uint8_t* pixels = nullptr;
    int stride = 0;
    Rect clip;
};

Rect intersect(const Rect& a, const Rect& b);
bool is_empty(const Rect& r);
// Smallest rectangle of whole pixels around a float box, grown by `margin`.
Rect bounds_of(double x0, double y0, double x1, double y1, int margin);

inline void blend(uint8_t& p, double value, double coverage) {
    if (coverage <= 0.0) return;
    if (coverage > 1.0) coverage = 1.0;
    const double v = p + (value - p) * coverage;
    p = static_cast<uint8_t>(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v + 0.5));
}

void fill_rect(Canvas& c, double x0, double y0, double x1, double y1, double value);
void fill_disc(Canvas& c, double cx, double cy, double radius, double value);
void draw_ring(Canvas& c, double cx, double cy, double radius, double half_width, double value);
void draw_segment(Canvas& c, double ax, double ay, double bx, double by, double half_width, double value);

// Block capitals, digits and a few signs in a 5x7 cell grid; `cell` is the
// size of one grid cell in pixels. Returns the width drawn.
double draw_text(Canvas& c, double x, double y, double cell, const char* text, double value);
double text_width(const char* text, double cell);

}  // namespace vxcemu

#endif
