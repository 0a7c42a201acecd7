// Threading: see encoder.h; encoded_scene_for's cache is under cache_mutex.
#include "emulator/encoder.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "emulator/bits.h"
#include "emulator/block_codec.h"
#include "emulator/codec.h"

namespace vxcemu {

namespace {

// Bytes readable from the start of any coded block given to append_block.
constexpr size_t block_overread = 32;

// Block i occupies the bytes from offset[i] to offset[i + 1]; the end pushed here is also the
// start of the next block. Blocks get their index from the order of these calls, so callers must
// store them in the order in which they are looked up later.
void store_block(BlockStore& store, const uint8_t* pixels, int stride, const QuantFactors& q) {
    uint8_t code[max_block_bytes];
    const int bytes = encode_block_to(pixels, stride, q, code);
    store.bytes.insert(store.bytes.end(), code, code + bytes);
    store.offset.push_back(static_cast<uint32_t>(store.bytes.size()));
}

// Appends bytes to a frame unless they would overrun it.
struct FrameOutput {
    // Points past the header and row table. used counts from here, so offsets written into the
    // frame add the header size.
    uint8_t* data;
    size_t room;
    size_t used = 0;
    bool overflow = false;

    void append(const uint8_t* p, size_t n) {
        // Overflow is sticky: once a piece is refused, smaller ones that would still fit are
        // refused too, so a frame cannot end up with a hole in it.
        if (overflow || used + n > room) {
            overflow = true;
            return;
        }
        std::memcpy(data + used, p, n);
        used += n;
    }
};

// Blocks [first, end) lie side by side in the store and go out in one copy; first == end appends
// nothing.
void append_blocks(FrameOutput& out, const BlockStore& store, size_t first, size_t end) {
    out.append(store.bytes.data() + store.offset[first], store.offset[end] - store.offset[first]);
}

// Codes the scene ahead of time: each block once with the fan in phase 0, then the fan's blocks
// once for every phase. The fan store is ordered by phase, row and column, and encode_frame
// computes its indices from that order.
std::shared_ptr<EncodedScene> build_encoded(int width, int height) {
    auto e = std::make_shared<EncodedScene>();
    e->scene = scene_for(width, height);
    const SceneAssets& s = *e->scene;
    // Shift 0 has to match the shift that encode_frame and encode_still_frame write into the
    // header of frames built from these codes.
    make_quant_factors(camera_quant_steps(), 0, e->quant);
    uint8_t block[64];
    // The fan's blocks are stored here as well, so that the index of a block stays by * cols + bx.
    for (int by = 0; by < s.rows; ++by)
        for (int bx = 0; bx < s.cols; ++bx) {
            scene_base_block(s, 0, bx, by, block, 8);
            store_block(e->still, block, 8, e->quant);
        }
    for (int p = 0; p < fan_phases; ++p)
        for (int by = s.fan_blocks.y0; by < s.fan_blocks.y1; ++by)
            for (int bx = s.fan_blocks.x0; bx < s.fan_blocks.x1; ++bx) {
                scene_base_block(s, p, bx, by, block, 8);
                store_block(e->fan, block, 8, e->quant);
            }
    return e;
}

void put_u16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Lowest byte first, as the decoder's get_u32 reads it: 0x01020304 is stored as 04 03 02 01.
void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fills the fixed part only; callers write the row table themselves as each row is finished. The
// size is that of the real picture, not the padded one, and total counts the header too.
void write_header(uint8_t* dst, int width, int height, uint32_t total, int shift) {
    put_u32(dst, frame_magic);
    put_u16(dst + 4, static_cast<uint32_t>(width));
    put_u16(dst + 6, static_cast<uint32_t>(height));
    put_u32(dst + 8, total);
    dst[12] = static_cast<uint8_t>(shift);
    dst[13] = 0;
    put_u16(dst + 14, static_cast<uint32_t>((height + 7) / 8));
}

void copy_block(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride) {
    for (int y = 0; y < 8; ++y) std::memcpy(dst + static_cast<size_t>(y) * dst_stride, src + static_cast<size_t>(y) * src_stride, 8);
}

bool same_block(const uint8_t* a, const uint8_t* b, int stride) {
    for (int y = 0; y < 8; ++y)
        if (std::memcmp(a + static_cast<size_t>(y) * stride, b + static_cast<size_t>(y) * stride, 8) != 0) return false;
    return true;
}

// One block of a picture that may end inside it: edge pixels repeat.
const uint8_t* block_at(const uint8_t* pixels, int width, int height, int stride, int bx, int by, uint8_t* scratch,
                        int* block_stride) {
    const int x0 = bx * 8, y0 = by * 8;
    // A whole block is used in place, without a copy. Otherwise the result points into scratch and
    // holds only until the next call with the same scratch.
    if (x0 + 8 <= width && y0 + 8 <= height) {
        *block_stride = stride;
        return pixels + static_cast<size_t>(y0) * stride + x0;
    }
    for (int y = 0; y < 8; ++y) {
        // With width 20, block column 2 covers x = 16 to 23: columns 16 to 19 are copied and
        // column 19 is repeated four times.
        const int sy = y0 + y < height ? y0 + y : height - 1;
        for (int x = 0; x < 8; ++x) {
            const int sx = x0 + x < width ? x0 + x : width - 1;
            scratch[y * 8 + x] = pixels[static_cast<size_t>(sy) * stride + sx];
        }
    }
    *block_stride = 8;
    return scratch;
}

}  // namespace

// Builds the noisy pictures and their codes once per picture size and shares them afterwards. The
// key is the size alone, so scenes of one size must also share their quant factors.
std::shared_ptr<const NoisyStill> noisy_still_for(const EncodedScene& coded) {
    static std::mutex cache_mutex;  // guards cache
    static std::map<std::pair<int, int>, std::shared_ptr<const NoisyStill>> cache;
    const SceneAssets& s = *coded.scene;
    // Held during the build, so a second caller for the same size waits for the result instead of
    // building it again.
    std::lock_guard<std::mutex> lock(cache_mutex);
    auto& entry = cache[{s.width, s.height}];
    if (!entry) {
        auto still = std::make_shared<NoisyStill>();
        const size_t picture = static_cast<size_t>(s.padded_width) * s.padded_height;
        still->pixels.assign(picture * noise_variants, 0);
        for (int v = 0; v < noise_variants; ++v)
            for (int by = 0; by < s.rows; ++by)
                for (int bx = 0; bx < s.cols; ++bx) {
                    // Variants follow one another as whole padded pictures. Their codes are stored
                    // in the same order, which puts block b of variant v at index v * blocks + b.
                    uint8_t* block = still->pixels.data() + picture * v + static_cast<size_t>(by * 8) * s.padded_width + bx * 8;
                    scene_base_block(s, 0, bx, by, block, s.padded_width);
                    add_still_noise(v, bx, by, block, s.padded_width);
                    store_block(still->codes, block, s.padded_width, coded.quant);
                }
        // append_block may read block_overread bytes from the start of a short last block. The
        // offsets do not count this padding, so no block may be stored after it.
        still->codes.bytes.resize(still->codes.bytes.size() + block_overread, 0);  // for append_block
        entry = still;
    }
    return entry;
}

std::shared_ptr<const EncodedScene> encoded_scene_for(int width, int height) {
    static std::mutex cache_mutex;  // guards cache
    static std::map<std::pair<int, int>, std::shared_ptr<const EncodedScene>> cache;
    std::lock_guard<std::mutex> lock(cache_mutex);
    auto& entry = cache[{width, height}];
    // If the build throws, the entry stays null and the next call tries again.
    if (!entry) entry = build_encoded(width, height);
    return entry;
}

// Prepares all buffers for one picture size and filmed scene. coded must not be null, and it is
// stored first because the noisy pictures are looked up through e.coded. A moving scene has no use
// for them and keeps a null pointer.
void encoder_init(FrameEncoder& e, std::shared_ptr<const EncodedScene> coded, const FilmedScene& filmed) {
    e.coded = std::move(coded);
    e.filmed = filmed;
    e.noisy = filmed.moving ? nullptr : noisy_still_for(*e.coded);
    const SceneAssets& s = *e.coded->scene;
    const size_t pixels = static_cast<size_t>(s.padded_width) * s.padded_height;
    const size_t blocks = static_cast<size_t>(s.cols) * s.rows;
    // work is where layers are painted, shown holds the pixels behind each fresh code, and full is
    // used only when a frame has to be coded again more coarsely.
    e.work.assign(pixels, 0);
    e.shown.assign(pixels, 0);
    e.full.assign(pixels, 0);
    // Each block owns a slot of max_block_bytes, so block b's code starts at b * max_block_bytes
    // whatever the other blocks need.
    e.fresh_code.assign(blocks * max_block_bytes, 0);
    e.fresh_bytes.assign(blocks, 0);
    e.fresh.assign(blocks, 0);
    e.fresh_in_row.assign(s.rows, 0);
    e.marked.assign(blocks, 0);
    e.current.clear();
    e.previous.clear();
    // A block enters the list at most once a frame, so this capacity is enough and the list does
    // not grow while frames are coded.
    e.current.reserve(blocks);
    e.previous.reserve(blocks);
    e.coarse_frames = 0;
}

namespace {

// Marks the blocks that this frame's layers touch (into e.current); each
// block marked here first gets its still picture from fill(bx, by, block).
template <class Fill>
void mark_layer_blocks(FrameEncoder& e, const SceneAssets& s, const Rect* rects, int n, Fill fill) {
    // Only the list is emptied here. The caller must already have reset the marks of the last
    // frame, or its blocks would be taken for done and not refilled.
    e.current.clear();
    for (int i = 0; i < n; ++i) {
        const Rect& r = rects[i];
        if (is_empty(r)) continue;
        // Rectangles are half-open, hence the - 1: y from 6 to 17 touches block rows 0 to 2, but y
        // from 6 to 16 only rows 0 and 1. They must lie inside the padded picture, since the block
        // index is not checked.
        for (int by = r.y0 / 8; by <= (r.y1 - 1) / 8; ++by)
            for (int bx = r.x0 / 8; bx <= (r.x1 - 1) / 8; ++bx) {
                const int b = by * s.cols + bx;
                // Rectangles may overlap; a shared block is filled and listed once.
                if (e.marked[b]) continue;
                e.marked[b] = 1;
                e.current.push_back(b);
                fill(bx, by, b, e.work.data() + static_cast<size_t>(by * 8) * s.padded_width + bx * 8);
            }
    }
}

// Codes each block marked for this frame's layers again, unless it shows
// what it showed when it was coded last (most of the stamp, say).
void code_changed_blocks(FrameEncoder& e, const EncodedScene& coded) {
    const SceneAssets& s = *coded.scene;
    const int stride = s.padded_width;
    for (int b : e.current) {
        // Top left pixel of block b: with 10 columns, block 23 is row 2, column 3, so y = 16 and x
        // = 24.
        const size_t at = static_cast<size_t>(b / s.cols * 8) * stride + (b % s.cols) * 8;
        // The fresh test has to come first: shown starts as zeros, so a black block that was never
        // coded would match it and go out with no code.
        if (e.fresh[b] && same_block(e.work.data() + at, e.shown.data() + at, stride)) continue;
        e.fresh_bytes[b] = static_cast<uint16_t>(encode_block_to(
            e.work.data() + at, stride, coded.quant, e.fresh_code.data() + static_cast<size_t>(b) * max_block_bytes));
        // shown must change together with fresh_code, because the comparison above takes it for
        // the picture behind that code.
        copy_block(e.work.data() + at, stride, e.shown.data() + at, stride);
        // Counted only when the block becomes fresh, which keeps the count equal to the number of
        // fresh blocks in the row; encode_frame skips its per-block loop when it is 0.
        if (!e.fresh[b]) ++e.fresh_in_row[b / s.cols];
        e.fresh[b] = 1;
    }
}

FrameContent content_of(const FilmedScene& filmed, uint64_t k) {
    FrameContent c;
    c.moving = filmed.moving;
    // k >= start is tested first, as the unsigned difference would wrap before an event begins. An
    // event starting at frame 100 has age 3 at frame 103; if several overlap, the last in the list
    // wins.
    for (const uint64_t start : filmed.events)
        if (k >= start && k - start < event_frames) c.event_age = static_cast<int64_t>(k - start);
    return c;
}

// Appends one coded block: most are a few bytes long, so a fixed copy of
// block_overread bytes (the source may be read that far) costs less than a
// call of memcpy; the bytes beyond n are overwritten by the next block or
// lie past the frame's end.
inline void append_block(FrameOutput& out, const uint8_t* p, size_t n) {
    if (out.overflow || out.used + n > out.room) {
        out.overflow = true;
        return;
    }
    // The fixed copy also needs room for all its bytes in the frame. With room 100 and used 80, a
    // block of 5 bytes is copied exactly, since 80 + 32 would pass the end.
    if (n <= block_overread && out.used + block_overread <= out.room)
        std::memcpy(out.data + out.used, p, block_overread);
    else
        std::memcpy(out.data + out.used, p, n);
    out.used += n;
}

// The still scene: every block in the noise pattern of this frame, coded at
// start-up, except the blocks of the stamp and of an event, coded here.
size_t encode_still_frame(FrameEncoder& e, uint64_t k, const FrameContent& content, uint8_t* dst, size_t capacity) {
    const EncodedScene& coded = *e.coded;
    const SceneAssets& s = *coded.scene;
    const NoisyStill& noisy = *e.noisy;
    const int stride = s.padded_width;
    const size_t blocks = static_cast<size_t>(s.cols) * s.rows;
    const size_t picture = static_cast<size_t>(s.padded_width) * s.padded_height;
    // Picks the noise variant of each block for this frame. The pixels under the layers and the
    // stored codes both go by it, so a block drawn over has the same noise it would show
    // untouched.
    const uint64_t seed = still_noise_seed(k);

    Rect rects[max_layer_rects];
    const int n = scene_layer_rects(s, k, rects, content);
    mark_layer_blocks(e, s, rects, n, [&](int bx, int by, int b, uint8_t* block) {
        const size_t at = static_cast<size_t>(by * 8) * stride + bx * 8;
        copy_block(noisy.pixels.data() + picture * still_noise_variant(seed, b) + at, stride, block, stride);
    });
    // Has to come after the fill above, because layers blend into what lies beneath, and before
    // the coding below.
    scene_draw_layers(s, k, e.work.data(), content);
    code_changed_blocks(e, coded);

    const uint32_t header = header_bytes_for(static_cast<uint32_t>(s.height));
    size_t total = 0;
    // Without room for the header nothing is written and total stays 0, but the marks below are
    // still reset.
    if (capacity >= header) {
        FrameOutput out{dst + header, capacity - header};
        const uint8_t* codes = noisy.codes.bytes.data();
        const uint32_t* offset = noisy.codes.offset.data();
        for (int by = 0; by < s.rows && !out.overflow; ++by) {
            for (int bx = 0; bx < s.cols; ++bx) {
                const size_t b = static_cast<size_t>(by) * s.cols + bx;
                // Tests marked, not fresh: a block the layers have left may still be fresh, but
                // must show this frame's noise again.
                if (e.marked[b]) {
                    append_block(out, e.fresh_code.data() + b * max_block_bytes, e.fresh_bytes[b]);
                } else {
                    const size_t i = static_cast<size_t>(still_noise_variant(seed, static_cast<int>(b))) * blocks + b;
                    append_block(out, codes + offset[i], offset[i + 1] - offset[i]);
                }
            }
            // Where this row ends, counted from the start of the frame; the decoder takes it as
            // the start of the next row too.
            put_u32(dst + frame_fixed_header_bytes + 4 * by, static_cast<uint32_t>(header + out.used));
        }
        // The header is written last, when the total is known. After an overflow total stays 0,
        // which leads to the coarser coding below.
        if (!out.overflow) {
            total = header + out.used;
            write_header(dst, s.width, s.height, static_cast<uint32_t>(total), 0);
        }
    }
    // Done before either return, so that the next frame starts with no marks.
    for (int b : e.current) e.marked[b] = 0;
    if (total > 0 || capacity < header) return total;
    ++e.coarse_frames;
    // work holds this frame's pixels only in the marked blocks, so the whole picture is rendered
    // before it is coded again.
    scene_render(s, k, e.full.data(), content);
    return encode_picture(e.full.data(), s.width, s.height, stride, dst, capacity, s.padded_width, s.padded_height);
}

}  // namespace

// Writes frame k and returns its size, or 0 if capacity cannot hold the header. In a moving scene
// a block's code comes from one of three places: fresh_code if a layer touches it, the fan store
// for the current phase, or the still store. The encoder changes its own state without a lock, so
// one FrameEncoder must not serve two threads at once.
size_t encode_frame(FrameEncoder& e, uint64_t k, uint8_t* dst, size_t capacity) {
    const FrameContent content = content_of(e.filmed, k);
    if (!content.moving) return encode_still_frame(e, k, content, dst, capacity);
    const EncodedScene& coded = *e.coded;
    const SceneAssets& s = *coded.scene;
    const int phase = scene_phase(k);
    const int stride = s.padded_width;

    // The blocks this frame's layers touch get the still picture, then the layers.
    Rect rects[max_layer_rects];
    const int n = scene_layer_rects(s, k, rects, content);
    mark_layer_blocks(e, s, rects, n,
                      [&](int bx, int by, int, uint8_t* block) { scene_base_block(s, phase, bx, by, block, stride); });
    scene_draw_layers(s, k, e.work.data(), content);
    code_changed_blocks(e, coded);
    // Blocks the layers have left show the still picture again.
    for (int b : e.previous)
        if (!e.marked[b] && e.fresh[b]) {
            // Drops the fresh code of blocks that were touched in the last call but not in this
            // one. This needs the current marks, so it must run before they are reset.
            e.fresh[b] = 0;
            --e.fresh_in_row[b / s.cols];
        }
    for (int b : e.current) e.marked[b] = 0;
    // This frame's list becomes the previous one. The old list is emptied by the next
    // mark_layer_blocks call, and both keep their reserved memory.
    std::swap(e.current, e.previous);

    const uint32_t header = header_bytes_for(static_cast<uint32_t>(s.height));
    // Checked only after the lists and counts are up to date, so a frame that cannot be written
    // does not upset the next one.
    if (capacity < header) return 0;
    FrameOutput out{dst + header, capacity - header};
    const int fan_cols = s.fan_blocks.x1 - s.fan_blocks.x0;
    const size_t fan_phase_blocks = static_cast<size_t>(fan_cols) * (s.fan_blocks.y1 - s.fan_blocks.y0);
    for (int by = 0; by < s.rows && !out.overflow; ++by) {
        const size_t row = static_cast<size_t>(by) * s.cols;
        const bool fan_row = by >= s.fan_blocks.y0 && by < s.fan_blocks.y1 && fan_cols > 0;
        // Index of this row's first fan block in the store. For a fan 4 blocks wide and 3 high,
        // phase 2 and its second row give 12 * 2 + 1 * 4 = 28.
        const size_t fan_first = fan_row ? fan_phase_blocks * phase + static_cast<size_t>(by - s.fan_blocks.y0) * fan_cols : 0;
        // No layer touches this row, so it goes out in at most three copies: still blocks left of
        // the fan, the fan in its phase, and still blocks right of it.
        if (e.fresh_in_row[by] == 0) {
            if (fan_row) {
                append_blocks(out, coded.still, row, row + s.fan_blocks.x0);
                append_blocks(out, coded.fan, fan_first, fan_first + fan_cols);
                append_blocks(out, coded.still, row + s.fan_blocks.x1, row + s.cols);
            } else {
                append_blocks(out, coded.still, row, row + s.cols);
            }
        } else {
            // Runs of neighbouring blocks that lie side by side in one store go out in one copy.
            const uint8_t* run = nullptr;
            size_t run_bytes = 0;
            for (int bx = 0; bx < s.cols; ++bx) {
                const size_t b = row + bx;
                const uint8_t* p;
                size_t n;
                if (e.fresh[b]) {
                    p = e.fresh_code.data() + b * max_block_bytes;
                    n = e.fresh_bytes[b];
                } else if (fan_row && bx >= s.fan_blocks.x0 && bx < s.fan_blocks.x1) {
                    const size_t i = fan_first + (bx - s.fan_blocks.x0);
                    p = coded.fan.bytes.data() + coded.fan.offset[i];
                    n = coded.fan.offset[i + 1] - coded.fan.offset[i];
                } else {
                    p = coded.still.bytes.data() + coded.still.offset[b];
                    n = coded.still.offset[b + 1] - coded.still.offset[b];
                }
                // Still or fan blocks that follow one another in their store extend the run. Fresh
                // blocks sit in fixed slots, so a short one ends the run there.
                if (run && run + run_bytes == p) {
                    run_bytes += n;
                } else {
                    if (run) out.append(run, run_bytes);
                    run = p;
                    run_bytes = n;
                }
            }
            // The last run has no following block to push it out, so it is appended here.
            if (run) out.append(run, run_bytes);
        }
        put_u32(dst + frame_fixed_header_bytes + 4 * by, static_cast<uint32_t>(header + out.used));
    }
    if (!out.overflow) {
        const uint32_t total = static_cast<uint32_t>(header + out.used);
        write_header(dst, s.width, s.height, total, 0);
        return total;
    }
    // Finest codes did not fit. The unfinished frame in dst is overwritten by encode_picture,
    // which starts from the same header position.
    ++e.coarse_frames;
    scene_render(s, k, e.full.data(), content);
    return encode_picture(e.full.data(), s.width, s.height, stride, dst, capacity, s.padded_width, s.padded_height);
}

// Codes a whole picture, coarser at each attempt until it fits, and returns the bytes written, or
// 0 if not even the header fits.
size_t encode_picture(const uint8_t* pixels, int width, int height, int stride, uint8_t* dst, size_t capacity,
                      int present_width, int present_height) {
    // Pixels present beyond the picture's edge are used instead of repeated edge pixels. With
    // width 20 and 24 present, block column 2 is read in place. A present size below the real one
    // is ignored.
    const int have_width = present_width > width ? present_width : width;
    const int have_height = present_height > height ? present_height : height;
    const uint32_t header = header_bytes_for(static_cast<uint32_t>(height));
    if (capacity < header) return 0;
    const int cols = (width + 7) / 8, rows = (height + 7) / 8;
    uint8_t scratch[64];
    BitWriter w;
    // Runs from the finest step to the coarsest, then once more at the coarsest with dc_only set.
    // If max_quant_shift were 3, levels 0 to 3 would use their own shift and level 4 would use
    // shift 3 with dc_only.
    for (int level = 0; level <= max_quant_shift + 1; ++level) {
        const int shift = level > max_quant_shift ? max_quant_shift : level;
        const bool dc_only = level > max_quant_shift;
        QuantFactors q;
        make_quant_factors(camera_quant_steps(), shift, q);
        // Each attempt starts over at the same place, so codes and row ends left by one that
        // overflowed are replaced.
        bit_writer_init(w, dst + header, capacity - header);
        for (int by = 0; by < rows && !w.overflow; ++by) {
            for (int bx = 0; bx < cols; ++bx) {
                int block_stride;
                const uint8_t* block = block_at(pixels, have_width, have_height, stride, bx, by, scratch, &block_stride);
                encode_block(block, block_stride, q, dc_only, w);
            }
            put_u32(dst + frame_fixed_header_bytes + 4 * by, static_cast<uint32_t>(header + w.position));
        }
        if (!w.overflow) {
            const uint32_t total = static_cast<uint32_t>(header + w.position);
            write_header(dst, width, height, total, shift);
            return total;
        }
    }
    // Only a capacity below the transfer size gets here: send the header alone
    // with empty rows, which the decoder shows as grey.
    for (int by = 0; by < rows; ++by) put_u32(dst + frame_fixed_header_bytes + 4 * by, header);
    // The total equals the header size and so does every row end, which header_valid accepts as a
    // frame of empty rows.
    write_header(dst, width, height, header, 0);
    return header;
}

}  // namespace vxcemu
