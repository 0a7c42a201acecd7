// A clip recorded from the emulated camera in this process, as the control
// loop records one: live pictures first, then a recording, until playback.
#ifndef TESTS_SUPPORT_EMULATOR_CLIP_H
#define TESTS_SUPPORT_EMULATOR_CLIP_H

#include "app/control.h"
#include "app/timeline.h"
#include "camera/camera.h"
#include "camera/decode.h"

// The camera stops with the record, whatever way a test ends: the library's
// threads must never call into a CameraState that is gone.
struct EmulatorClip {
    CameraState camera;
    Settings settings;
    ControlState state;
    DecodeBuffers buffers;
    ClipTimeline clip;

    EmulatorClip() = default;
    EmulatorClip(const EmulatorClip&) = delete;
    EmulatorClip& operator=(const EmulatorClip&) = delete;
    ~EmulatorClip() { stop_camera(camera); }
};

// Starts the camera and records `record_seconds` of clip; false when the
// camera does not start or no playback came within a minute.
bool record_emulator_clip(EmulatorClip& c, double record_seconds);

// Back to live and another clip of the same length on the running camera;
// false when no playback came within a minute.
bool record_emulator_clip_again(EmulatorClip& c);

#endif
