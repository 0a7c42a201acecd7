// A finished recording made by hand for the timeline tests: `record_seconds`
// of clip with 50 frames of lead-in and 50 of tail, 1 ms apart, the request
// arriving with frame 50, `missing` frame numbers skipped after frame
// `gap_after` (none when it is negative). Frame i lies in record slot i.
// Playback starts paused at time 0. Decoding goes to the stand-in decoder.
#ifndef TESTS_APP_HAND_MADE_CLIP_H
#define TESTS_APP_HAND_MADE_CLIP_H

#include <cstdint>
#include <string>

#include "app/control.h"
#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/decode.h"

struct HandMadeClip {
    CameraState camera;
    DecodeBuffers buffers;
    ControlState state;
    ClipTimeline timeline;
    Settings settings;

    explicit HandMadeClip(double record_seconds, int gap_after = -1, uint64_t missing = 0);

    struct Shown {
        int t, k;
    };

    void execute(const std::string& token);

    // The token, then the frame for the position, as the loop publishes them.
    Shown command(const std::string& token);

    // One loop iteration of `elapsed` wall seconds: the clock while playing,
    // then the frame for the position.
    Shown iterate(double elapsed);
};

#endif
