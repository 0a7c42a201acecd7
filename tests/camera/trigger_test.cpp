// The motion trigger on the emulated camera's own frames, made by its
// encoder at any frame of its clock (no waiting for the camera) and decoded
// by the library's decoder: the still scene's noise and stamp never pass the
// level, a slow brightness ramp does not either, the event's ball does from
// its first frame, and the search over the ring finds that frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "camera/camera.h"
#include "camera/record_store_internal.h"
#include "camera/trigger.h"
#include "emulator/codec.h"
#include "emulator/encoder.h"
#include "emulated_camera.h"

namespace {

const uint32_t width = 800, height = 600;
const uint64_t event_at = 5000;  // the event's first frame in these tests

// Frames of the emulated camera by their capture index.
struct Film {
    explicit Film(bool moving, bool with_event = true) {
        vxcemu::FilmedScene filmed;
        filmed.moving = moving;
        if (with_event) filmed.events = {event_at};
        vxcemu::encoder_init(encoder, vxcemu::encoded_scene_for(width, height), filmed);
        vxcemu::fill_quant_table(quant);
        frame.assign(vxcemu::transfer_size_for(width, height), 0);
        picture.assign(size_t(width) * height, 0);
    }
    // Frame k coded; its size.
    size_t code(uint64_t k) { return vxcemu::encode_frame(encoder, k, frame.data(), frame.size()); }
    // Frame k decoded into `picture` (stride = width).
    const uint8_t* picture_of(uint64_t k) {
        code(k);
        VXC_DecodeDataMultiThread(picture.data(), 0, 0, width, height, width, frame.data(), quant, 4);
        return picture.data();
    }

    vxcemu::FrameEncoder encoder;
    uint8_t quant[VXC_QUANT_TABLE_BYTES] = {};
    std::vector<uint8_t> frame, picture;
};

// The live path's pace: a picture every 16 or 17 frames.
uint64_t next_sample(uint64_t k) { return k + 16 + (k % 3 == 0 ? 1 : 0); }

// The largest change of the pictures sampled over [from, to) of the camera
// clock, each adapted as the live path does.
double largest_change(MotionWatch& watch, Film& film, uint64_t from, uint64_t to, int offset_per_s = 0) {
    double largest = 0.0;
    std::vector<uint8_t> shifted(size_t(width) * height);
    for (uint64_t k = from; k < to; k = next_sample(k)) {
        const uint8_t* picture = film.picture_of(k);
        if (offset_per_s != 0) {
            const int offset = static_cast<int>(offset_per_s * double(k - from) / 1000.0);
            for (size_t i = 0; i < shifted.size(); ++i) shifted[i] = uint8_t(std::min(255, picture[i] + offset));
            picture = shifted.data();
        }
        largest = std::max(largest, picture_change(watch, picture, width));
        adapt_reference(watch, double(k) / 1000.0);
    }
    return largest;
}

TEST(Trigger, StillSceneWithNoiseAndStampNeverPassesTheDefaultLevel) {
    Film film(false);
    MotionWatch watch;
    ASSERT_TRUE(watch_init(watch, width, height, {}, default_trigger_level));
    // 30 s of the camera clock, the event left out.
    const double largest = std::max(largest_change(watch, film, 0, event_at, 0),
                                    largest_change(watch, film, event_at + 100, 30000, 0));
    std::printf("still scene: largest change %.2f %% of the cells\n", largest);
    EXPECT_LT(largest, default_trigger_level);
}

TEST(Trigger, BrightnessRampOverFiveSecondsDoesNotPass) {
    Film film(false, false);
    MotionWatch watch;
    ASSERT_TRUE(watch_init(watch, width, height, {}, default_trigger_level));
    largest_change(watch, film, 0, 1000);  // learned
    // The whole picture 30 levels a second brighter, for 5 s (150 levels).
    const double largest = largest_change(watch, film, 1000, 6000, 30);
    std::printf("ramp: largest change %.2f %%\n", largest);
    EXPECT_LT(largest, 1.0);
}

struct RegionCase {
    const char* name;
    TriggerRegion region;
    bool kept;    // watch_init's answer
    bool passes;  // the event passes the level
};

TEST(Trigger, EventPassesFromItsFirstFrameInsideTheRegionOnly) {
    const RegionCase cases[] = {
        {"whole picture", {}, true, true},
        {"around the ball's path", {100, 230, 600, 200}, true, true},
        {"reaching past the picture", {0, 200, 5000, 5000}, true, true},
        {"above the path", {0, 0, 800, 200}, true, false},
        {"outside the picture: the whole picture", {900, 0, 100, 100}, false, true},
    };
    Film film(false);
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        MotionWatch watch;
        EXPECT_EQ(watch_init(watch, width, height, c.region, default_trigger_level), c.kept);
        largest_change(watch, film, event_at - 1000, event_at - 1);
        // Not adapted in between: each against the reference before the event.
        EXPECT_LT(picture_change(watch, film.picture_of(event_at - 1), width), default_trigger_level);
        for (uint64_t k : {event_at, event_at + 1, event_at + 25, event_at + vxcemu::event_frames - 1}) {
            SCOPED_TRACE(k);
            const double change = picture_change(watch, film.picture_of(k), width);
            EXPECT_EQ(change >= default_trigger_level, c.passes) << change;
        }
    }
}

const uint64_t ring_first = event_at - 400;  // capture index of the ring's first frame

// The frame number the intake gives capture index k.
uint64_t number_of(uint64_t k) { return k - ring_first + 1; }

// The ring holds frames first .. first + count - 1 of the camera clock,
// except those in `lost`, each arriving at its capture time.
void fill_ring(CameraState& camera, Film& film, uint64_t first, uint64_t count, const std::vector<uint64_t>& lost) {
    shape_emulated_camera(camera, width, height, count + 8);
    for (uint64_t k = first; k < first + count; ++k) {
        if (std::find(lost.begin(), lost.end(), k) != lost.end()) continue;
        const size_t size = film.code(k);
        VXC_XferRecord record{film.frame.data(), static_cast<uint32_t>(size), static_cast<uint16_t>(k), 0, 0};
        on_frame_at(&record, &camera, double(k) / 1000.0);
    }
}

TEST(TriggerSearch, FindsTheFirstChangedFrameBetweenTwoPictures) {
    struct Case {
        const char* name;
        uint64_t quiet, changed;  // capture indices of the two live pictures
        std::vector<uint64_t> lost;
        uint64_t found;
    };
    const Case cases[] = {
        {"17 frames apart", event_at - 7, event_at + 9, {}, event_at},
        {"event frame right after the quiet one", event_at - 1, event_at + 15, {}, event_at},
        {"changed picture is the event's first", event_at - 16, event_at, {}, event_at},
        {"a stalled loop: 200 frames apart", event_at - 150, event_at + 49, {}, event_at},
        {"first event frame lost", event_at - 10, event_at + 6, {event_at}, event_at + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Film film(false);
        CameraState camera;
        fill_ring(camera, film, ring_first, 460, c.lost);
        MotionWatch watch;
        watch_init(watch, width, height, {}, default_trigger_level);
        largest_change(watch, film, c.quiet - 1000, c.quiet + 1);

        TriggerSearch search;
        begin_trigger_search(search, camera, number_of(c.quiet),
                             FrameTag{number_of(c.changed), double(c.changed) / 1000.0});
        FrameTag found;
        int steps = 0;
        while (!trigger_search_step(search, camera, watch, found)) ASSERT_LT(++steps, 20);
        EXPECT_EQ(found.number, number_of(c.found));
        EXPECT_DOUBLE_EQ(found.arrival, double(c.found) / 1000.0);
        const int interval = static_cast<int>(c.changed - c.quiet);
        EXPECT_LE(search.decodes, static_cast<int>(std::ceil(std::log2(interval))) + 1);
    }
}

}  // namespace
