// The motion trigger: pictures of the camera compared with the recent
// picture inside a region, and the search back over the ring for the first
// frame that changed.
//
// The region is divided into cells of trigger_cell x trigger_cell camera
// pixels; a picture gives each cell the mean of a subsampled grid of its
// pixels. Each cell keeps a reference (its mean, adapted with a time
// constant of a quarter second) and its spread (the adapted mean departure
// from the reference). A cell has changed when it departs from its
// reference by more than trigger_floor grey levels and by more than four
// times its spread: sensor noise stays far below the floor, a patch that
// keeps flickering (a spinning fan, a counter) learns a wide spread, and a
// slow change (light fading, auto-exposure) is followed by the reference.
// The change of a picture is the share of the region's cells that changed,
// in percent; it passes the level when it reaches it.
//
// The pictures come from the live path's decodes (at most 60 a second, at
// no decoding cost of their own). Every frame is looked at besides through
// its compressed size, the one thing the library tells about a frame
// without decoding it: a size that stands out from the recent sizes (a
// size watch with the same kind of adapted mean and spread) has its frame
// decoded and compared, so that a change shorter than the live path's pace
// is seen too. When a picture passes the level, a search decodes frames of
// the ring between the last quiet picture and that one, one frame per
// step, halving the interval each time, against the same reference: the
// first frame whose change passes the level is the trigger's frame, to the
// millisecond.
//
// Threading: main thread only. The ring's frames are copied out of the
// record store one at a time, and decoded with no lock held.
#ifndef CAMERA_TRIGGER_H
#define CAMERA_TRIGGER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/record_store.h"

struct CameraState;

constexpr int trigger_cell = 16;        // camera pixels a cell's side
constexpr double trigger_floor = 8.0;   // grey levels a cell must change by at least
constexpr int default_trigger_level = 2;  // percent of the region's cells

// In camera pixels; a width of 0 means the whole picture.
struct TriggerRegion {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct MotionWatch {
    // The region clipped to the picture, and its cells.
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int columns = 0, rows = 0;
    int level = default_trigger_level;
    std::vector<float> reference;  // per cell: adapted mean
    std::vector<float> spread;     // per cell: adapted mean departure from it
    std::vector<float> sample;     // per cell: the last picture's mean
    int learned = 0;               // pictures adapted since the reset
    double last_time = 0.0;        // monotonic seconds of the last picture
};

// Sets the watch up for pictures of width x height (camera pixels). A
// region that reaches past the picture is cut to it; one that lies wholly
// outside it, or an empty picture, leaves the whole picture. Returns false
// in that case when a region was asked for. Then reset.
bool watch_init(MotionWatch& watch, uint32_t width, uint32_t height, const TriggerRegion& region,
                int level);

// Forgets the reference: the next pictures learn it again.
void watch_reset(MotionWatch& watch);

// True while the watch is still learning its reference (no picture passes
// the level then).
bool watch_learning(const MotionWatch& watch);

// The change of a picture against the reference, in percent of the region's
// cells (the cells' means stay in watch.sample). `pixels` has `stride` bytes
// a line and at least the watch's picture size.
double picture_change(MotionWatch& watch, const uint8_t* pixels, size_t stride);

// Adapts the reference to the picture last measured by picture_change,
// taken at `time` (monotonic seconds).
void adapt_reference(MotionWatch& watch, double time);

// The compressed sizes of the frames, one after the other.
struct SizeWatch {
    double mean = 0.0;    // adapted mean size
    double spread = 0.0;  // adapted mean departure from it
    int seen = 0;         // frames since the reset, up to the learning count
};

void size_watch_reset(SizeWatch& sizes);

// True when the size stands out from the recent sizes (never while the
// watch is still learning); then adapts to it.
bool size_stands_out(SizeWatch& sizes, uint32_t size);

// A frame of the ring decoded off the callback, into buffers of its own.
struct RingPicture {
    std::vector<uint8_t> compressed;  // transfer_size bytes
    std::vector<uint8_t> grey;        // stride x height
};

// Decodes the ring's frame `number` into picture.grey (camera.stride bytes
// a line); false when the ring no longer holds it.
bool decode_ring_frame(RingPicture& picture, CameraState& camera, uint64_t number);

// The search for the first changed frame among the ring's frames after
// `quiet` (a frame number whose picture did not pass the level) up to and
// including `changed` (one whose picture did).
struct TriggerSearch {
    bool active = false;
    FrameTag changed;               // the frame whose picture passed
    std::vector<FrameTag> frames;   // the ring's frames in (quiet, changed], oldest first
    size_t low = 0;                 // frames[low - 1] did not pass (low 0: the quiet frame)
    size_t high = 0;                // frames[high] passed
    RingPicture picture;
    int decodes = 0;                // frames decoded by this search
};

void begin_trigger_search(TriggerSearch& search, CameraState& camera, uint64_t quiet,
                          const FrameTag& changed);

// One step: decodes one frame of the interval and halves it. Returns true
// once the search is over; `found` is then the first changed frame (the one
// given as changed when the ring no longer holds what lay between).
bool trigger_search_step(TriggerSearch& search, CameraState& camera, MotionWatch& watch,
                         FrameTag& found);

#endif
