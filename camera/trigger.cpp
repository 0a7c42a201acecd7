// Threading: see trigger.h.
#include "camera/trigger.h"

#include <algorithm>
#include <cmath>

#include "camera/camera.h"
#include "common/vxclib.h"

namespace {

// Every sample_step-th pixel of every sample_step-th line of a cell.
constexpr int sample_step = 4;
constexpr double reference_seconds = 0.25;  // time constant of reference and spread
constexpr double spread_factor = 4.0;
// Pictures that only teach the reference after a reset: the spread of a
// flickering patch is learned before anything may pass the level.
constexpr int learning_pictures = 20;
const uint32_t search_decoder_threads = 4;  // as the live path asks
// The size watch: a quarter second of frames to learn, a size standing out
// by six times the spread and at least 32 bytes.
constexpr int size_learning_frames = 250;
// Each new size moves the running mean and spread by 1/250 of its distance from them.
constexpr double size_rate = 1.0 / 250.0;
constexpr double size_spread_factor = 6.0;
constexpr double size_floor = 32.0;

// Rounds up, so a partial cell at the right or bottom edge still counts as a cell.
uint32_t cells_for(uint32_t pixels) { return (pixels + trigger_cell - 1) / trigger_cell; }

}  // namespace

// Returns false only when a non-empty region starts outside the picture; the whole picture is
// watched then, as it is for a region of zero width or height.
bool watch_init(MotionWatch& watch, uint32_t width, uint32_t height, const TriggerRegion& region,
                int level) {
    bool kept = true;
    watch.x0 = 0;
    watch.y0 = 0;
    watch.x1 = width;
    watch.y1 = height;
    if (region.width > 0 && region.height > 0) {
        if (region.x < width && region.y < height) {
            watch.x0 = region.x;
            watch.y0 = region.y;
            // Clips to the picture without forming region.x + region.width, which could overflow:
            // x 600 and width 100 in a 640 wide picture end at 640.
            watch.x1 = region.x + std::min(region.width, width - region.x);
            watch.y1 = region.y + std::min(region.height, height - region.y);
        } else {
            kept = false;
        }
    }
    watch.columns = static_cast<int>(cells_for(watch.x1 - watch.x0));
    watch.rows = static_cast<int>(cells_for(watch.y1 - watch.y0));
    watch.level = level;
    const size_t cells = static_cast<size_t>(watch.columns) * watch.rows;
    watch.reference.assign(cells, 0.0f);
    watch.spread.assign(cells, 0.0f);
    watch.sample.assign(cells, 0.0f);
    watch_reset(watch);
    return kept;
}

// The old reference may stay: with learned at 0, the next adapt_reference replaces it whole.
void watch_reset(MotionWatch& watch) {
    std::fill(watch.spread.begin(), watch.spread.end(), 0.0f);
    watch.learned = 0;
}

bool watch_learning(const MotionWatch& watch) { return watch.learned < learning_pictures; }

// Returns the percentage of cells that changed. The cell means stay in watch.sample, where
// adapt_reference picks them up, so they are filled even while learning, when the result is 0.
double picture_change(MotionWatch& watch, const uint8_t* pixels, size_t stride) {
    if (watch.sample.empty()) return 0.0;
    for (int row = 0; row < watch.rows; ++row) {
        const uint32_t y0 = watch.y0 + static_cast<uint32_t>(row) * trigger_cell;
        const uint32_t y1 = std::min<uint32_t>(y0 + trigger_cell, watch.y1);
        for (int column = 0; column < watch.columns; ++column) {
            const uint32_t x0 = watch.x0 + static_cast<uint32_t>(column) * trigger_cell;
            const uint32_t x1 = std::min<uint32_t>(x0 + trigger_cell, watch.x1);
            uint32_t sum = 0, count = 0;
            for (uint32_t y = y0; y < y1; y += sample_step) {
                const uint8_t* line = pixels + static_cast<size_t>(y) * stride;
                for (uint32_t x = x0; x < x1; x += sample_step) sum += line[x];
                // Pixels sampled on this line, rounded up: a cell 10 wide is read at offsets 0, 4
                // and 8, which makes 3.
                count += (x1 - x0 + sample_step - 1) / sample_step;
            }
            watch.sample[static_cast<size_t>(row) * watch.columns + column] =
                static_cast<float>(sum) / static_cast<float>(count);
        }
    }
    if (watch_learning(watch)) return 0.0;
    size_t changed = 0;
    for (size_t i = 0; i < watch.sample.size(); ++i) {
        const double departure = std::fabs(watch.sample[i] - watch.reference[i]);
        // Both limits must be passed: a cell with a spread of 3 has to depart by more than 12 and
        // by more than trigger_floor.
        if (departure > trigger_floor && departure > spread_factor * watch.spread[i]) ++changed;
    }
    return 100.0 * static_cast<double>(changed) / static_cast<double>(watch.sample.size());
}

// Learns from the means the last picture_change left in watch.sample, so that call comes first.
void adapt_reference(MotionWatch& watch, double time) {
    if (watch.learned == 0) {
        watch.reference = watch.sample;
    } else {
        // A time that runs backwards gives a rate of 0 and changes nothing. Otherwise the rate
        // follows elapsed time, not the number of pictures: 0.25 s closes about 63 % of the gap.
        const double elapsed = std::max(time - watch.last_time, 0.0);
        const float rate = static_cast<float>(1.0 - std::exp(-elapsed / reference_seconds));
        for (size_t i = 0; i < watch.sample.size(); ++i) {
            const float departure = watch.sample[i] - watch.reference[i];
            watch.spread[i] += rate * (std::fabs(departure) - watch.spread[i]);
            watch.reference[i] += rate * departure;
        }
    }
    watch.last_time = time;
    if (watch.learned < learning_pictures) ++watch.learned;
}

void size_watch_reset(SizeWatch& sizes) { sizes = SizeWatch{}; }

// Judges the size against the earlier frames, then learns from it even when it stands out, so a
// lasting new size becomes the norm.
bool size_stands_out(SizeWatch& sizes, uint32_t size) {
    const double value = static_cast<double>(size);
    if (sizes.seen == 0) sizes.mean = value;
    const double departure = value - sizes.mean;
    const bool stands_out = sizes.seen >= size_learning_frames &&
                            std::fabs(departure) > std::max(size_floor, size_spread_factor * sizes.spread);
    sizes.spread += size_rate * (std::fabs(departure) - sizes.spread);
    sizes.mean += size_rate * departure;
    if (sizes.seen < size_learning_frames) ++sizes.seen;
    return stands_out;
}

bool decode_ring_frame(RingPicture& picture, CameraState& camera, uint64_t number) {
    // Sized once: the buffers keep their size from then on.
    picture.compressed.resize(camera.transfer_size);
    // The minimums keep the buffer from being empty when stride or height is 0.
    picture.grey.resize(static_cast<size_t>(std::max<uint32_t>(camera.stride, 4)) *
                        std::max<uint32_t>(camera.height, 1));
    // The copy takes the store's mutex; the decode below works on the copy, outside the lock.
    if (!copy_ring_frame(*camera.store, number, picture.compressed)) return false;
    VXC_DecodeDataMultiThread(picture.grey.data(), 0, 0, camera.width, camera.height, camera.stride,
                              picture.compressed.data(), camera.quant_table, search_decoder_threads);
    return true;
}

// Lists the ring's frames after quiet up to the changed one; the steps then narrow low..high down
// to the first that shows the change.
void begin_trigger_search(TriggerSearch& search, CameraState& camera, uint64_t quiet,
                          const FrameTag& changed) {
    search.changed = changed;
    ring_frames_between(*camera.store, quiet, changed.number, search.frames);
    search.low = 0;
    search.high = search.frames.empty() ? 0 : search.frames.size() - 1;
    search.decodes = 0;
    search.active = true;
}

// Does at most one decode per call and returns true once, when found is set. The halving relies on
// the change lasting from its first frame to the end of the list. Each decoded picture overwrites
// watch.sample, but the reference stays as it was.
bool trigger_search_step(TriggerSearch& search, CameraState& camera, MotionWatch& watch,
                         FrameTag& found) {
    if (!search.active) return false;
    // The ring holds none of the frames asked for, so the changed picture's own tag is the answer.
    if (search.frames.empty()) {
        found = search.changed;
        search.active = false;
        return true;
    }
    if (search.low < search.high) {
        const size_t middle = search.low + (search.high - search.low) / 2;
        if (!decode_ring_frame(search.picture, camera, search.frames[middle].number)) {
            // Overwritten meanwhile (a stalled loop): the changed picture's frame stands.
            search.low = search.high;
        } else {
            search.decodes += 1;
            // The level is a percentage of cells. With 8 frames and the change starting at index
            // 5, index 3 is quiet (low 4), 5 is changed (high 5), 4 is quiet (low 5), and the
            // search ends at 5.
            if (picture_change(watch, search.picture.grey.data(), camera.stride) >= watch.level) {
                search.high = middle;
            } else {
                search.low = middle + 1;
            }
        }
        if (search.low < search.high) return false;
    }
    found = search.frames[search.high];
    search.active = false;
    return true;
}
