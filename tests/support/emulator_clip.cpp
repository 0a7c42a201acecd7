/*
 * Polls the control functions from one thread, going from live pictures through a recording to
 * playback. The first take starts the camera and sets up the decode buffers from it; a further
 * take reuses both, so it needs a first one that succeeded.
 */
#include "emulator_clip.h"

#include <chrono>
#include <thread>

#include "camera/recording.h"
#include "platform/clock.h"

bool record_emulator_clip(EmulatorClip& c, double record_seconds) {
    c.settings.record_seconds = record_seconds;
    CameraSettings camera_settings;
    camera_settings.record_seconds = record_seconds;
    if (!start_camera(c.camera, camera_settings)) return false;
    init_decode_buffers(c.buffers, c.camera);
    return record_emulator_clip_again(c);
}

bool record_emulator_clip_again(EmulatorClip& c) {
    execute_command(c.state, "live", c.camera, c.clip, c.settings);
    // The control loop's order: recording finished when due, else the live
    // picture; the recording starts once live pictures come.
    const double give_up = monotonic_seconds() + 60.0;
    while (c.state.mode != Mode::playback && monotonic_seconds() < give_up) {
        const double now = monotonic_seconds();
        if (c.state.mode == Mode::live && c.buffers.last_live_counter > 0) {
            start_recording(c.state, c.camera, c.settings);
        }
        if (c.state.mode == Mode::recording && recording_due(c.camera, now)) {
            finish_recording(c.state, c.clip, c.camera, c.settings);
        }
        // Finishing can switch to playback within this pass, so the mode is tested again before a
        // live decode.
        if (c.state.mode != Mode::playback) decode_live_frame(c.camera, c.buffers, now, c.settings.gain);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The mode decides, not the clock: playback reached in the last pass still counts.
    return c.state.mode == Mode::playback;
}
