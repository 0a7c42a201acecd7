/*
 * Draws anti-aliased shapes and text into an 8-bit grey canvas. Each shape computes a box of whole
 * pixels, cuts it to the canvas clip and then blends every pixel it visits by a coverage value.
 * Rectangles take coverage from the overlapping area, while discs, rings and segments take it from
 * the distance to the shape, and text is made of one small rectangle per lit cell. The clip is the
 * only bound on writes, so it has to lie inside the pixel buffer. Later shapes blend over earlier
 * ones, so the order of calls shows in the picture.
 */
#include "emulator/draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace vxcemu {

namespace {

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Overlap of the pixel [p, p+1) with [a, b).
double overlap(int p, double a, double b) { return clamp01(std::min(b, p + 1.0) - std::max(a, double(p))); }

struct Glyph {
    char ch;
    uint8_t rows[7];  // 5 bits each, bit 4 = leftmost
};

const Glyph glyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'/', {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
};

// Characters without an entry, such as the space and lower-case letters, give nullptr, which
// draw_text turns into a gap.
const Glyph* find_glyph(char ch) {
    for (const Glyph& g : glyphs)
        if (g.ch == ch) return &g;
    return nullptr;
}

}  // namespace

// Rectangles that do not meet collapse to zero size instead of a negative one: [0, 4) and [6, 9)
// give x0 = 6 and x1 = 4, which becomes [6, 6).
Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    if (r.x1 < r.x0) r.x1 = r.x0;
    if (r.y1 < r.y0) r.y1 = r.y0;
    return r;
}

bool is_empty(const Rect& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

// Floor and ceil round outwards, also for negative coordinates: 1.2 to 3.5 with margin 1 gives the
// pixels [0, 5).
Rect bounds_of(double x0, double y0, double x1, double y1, int margin) {
    return Rect{static_cast<int>(std::floor(x0)) - margin, static_cast<int>(std::floor(y0)) - margin,
                static_cast<int>(std::ceil(x1)) + margin, static_cast<int>(std::ceil(y1)) + margin};
}

// Coverage is the product of the overlaps in x and y. An edge at x0 = 1.25 gives pixel 1 three
// quarters of the value and pixel 2 all of it.
void fill_rect(Canvas& c, double x0, double y0, double x1, double y1, double value) {
    const Rect r = intersect(c.clip, bounds_of(x0, y0, x1, y1, 0));
    for (int y = r.y0; y < r.y1; ++y) {
        const double cy = overlap(y, y0, y1);
        uint8_t* row = c.pixels + static_cast<long>(y) * c.stride;
        for (int x = r.x0; x < r.x1; ++x) blend(row[x], value, cy * overlap(x, x0, x1));
    }
}

// Coverage falls from 1 to 0 over one pixel across the edge, measured from pixel centres: for
// radius 3 it is 1 at distance 2.5, 0.5 at 3 and 0 at 3.5. The margin of 1 makes room for this
// ramp, and blend clamps values outside 0 to 1.
void fill_disc(Canvas& c, double cx, double cy, double radius, double value) {
    const Rect r = intersect(c.clip, bounds_of(cx - radius, cy - radius, cx + radius, cy + radius, 1));
    for (int y = r.y0; y < r.y1; ++y) {
        uint8_t* row = c.pixels + static_cast<long>(y) * c.stride;
        const double dy = y + 0.5 - cy;
        for (int x = r.x0; x < r.x1; ++x) {
            const double dx = x + 0.5 - cx;
            blend(row[x], value, radius + 0.5 - std::sqrt(dx * dx + dy * dy));
        }
    }
}

// Same ramp as fill_disc, but on the distance from the circle line. With radius 5 and half_width
// 1, distance 6 gets 0.5 and distance 6.5 gets nothing.
void draw_ring(Canvas& c, double cx, double cy, double radius, double half_width, double value) {
    const double outer = radius + half_width;
    const Rect r = intersect(c.clip, bounds_of(cx - outer, cy - outer, cx + outer, cy + outer, 1));
    for (int y = r.y0; y < r.y1; ++y) {
        uint8_t* row = c.pixels + static_cast<long>(y) * c.stride;
        const double dy = y + 0.5 - cy;
        for (int x = r.x0; x < r.x1; ++x) {
            const double dx = x + 0.5 - cx;
            blend(row[x], value, half_width + 0.5 - std::fabs(std::sqrt(dx * dx + dy * dy) - radius));
        }
    }
}

// Measures each pixel's distance to the nearest point of the segment, which gives round ends.
void draw_segment(Canvas& c, double ax, double ay, double bx, double by, double half_width, double value) {
    // Coverage is already 0 at half_width + 0.5, so cutting off at this larger distance loses no
    // pixel.
    const double reach = half_width + 1.0;
    const Rect r = intersect(c.clip, bounds_of(std::min(ax, bx) - half_width, std::min(ay, by) - half_width,
                                               std::max(ax, bx) + half_width, std::max(ay, by) + half_width, 1));
    const double ux = bx - ax, uy = by - ay;
    const double length2 = ux * ux + uy * uy;
    for (int y = r.y0; y < r.y1; ++y) {
        uint8_t* row = c.pixels + static_cast<long>(y) * c.stride;
        const double py = y + 0.5 - ay;
        // Only the stretch of this row near the segment: the discs of radius
        // `reach` around the points A + t (B - A) that reach this row.
        int x0 = r.x0, x1 = r.x1;
        // A nearly level segment would divide by almost zero, so its rows keep the full width of
        // the box.
        if (std::fabs(uy) > 1e-9) {
            // The range of t whose points lie within reach of this row. For uy = 10, reach = 2 and
            // py = 5 it is 0.3 to 0.7; with ux = 20 the row is then visited from about ax + 4 to
            // ax + 16.
            double t0 = (py - reach) / uy, t1 = (py + reach) / uy;
            if (t0 > t1) std::swap(t0, t1);
            t0 = std::max(0.0, t0);
            t1 = std::min(1.0, t1);
            if (t0 > t1) continue;
            const double xa = ax + std::min(t0 * ux, t1 * ux) - reach, xb = ax + std::max(t0 * ux, t1 * ux) + reach;
            x0 = std::max(r.x0, static_cast<int>(std::floor(xa)));
            x1 = std::min(r.x1, static_cast<int>(std::ceil(xb)) + 1);
        }
        for (int x = x0; x < x1; ++x) {
            const double px = x + 0.5 - ax;
            // A segment of zero length keeps t = 0 and comes out as a disc around A.
            double t = length2 > 0.0 ? (px * ux + py * uy) / length2 : 0.0;
            t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
            const double dx = px - t * ux, dy = py - t * uy;
            const double d2 = dx * dx + dy * dy;
            if (d2 >= reach * reach) continue;
            blend(row[x], value, half_width + 0.5 - std::sqrt(d2));
        }
    }
}

// Five cells a character plus one between characters, with none after the last: three characters
// take 17 cells.
double text_width(const char* text, double cell) {
    const size_t n = std::strlen(text);
    return n == 0 ? 0.0 : (6.0 * n - 1.0) * cell;
}

// The returned advance includes the gap after the last character: 18 cells for three characters,
// where text_width gives 17.
double draw_text(Canvas& c, double x, double y, double cell, const char* text, double value) {
    double pen = x;
    for (const char* p = text; *p; ++p, pen += 6.0 * cell) {
        const Glyph* g = find_glyph(*p);
        // The loop header still moves the pen, so an unknown character leaves a blank six cells
        // wide.
        if (!g) continue;
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx)
                if (g->rows[gy] & (0x10 >> gx))
                    fill_rect(c, pen + gx * cell, y + gy * cell, pen + (gx + 1) * cell, y + (gy + 1) * cell, value);
    }
    return pen - x;
}

}  // namespace vxcemu
