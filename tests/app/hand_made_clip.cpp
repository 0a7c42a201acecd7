/*
 * Fills a record store with synthetic frames and passes it through finish_recording, so tests get
 * a playback state and timeline without a camera running. Tokens and clock steps then act on that
 * shared state, and select_frame runs before the published time is read.
 */
#include "hand_made_clip.h"

#include <vector>

#include "camera/record_store_internal.h"

HandMadeClip::HandMadeClip(double record_seconds, int gap_after, uint64_t missing) {
    settings.record_seconds = record_seconds;
    const size_t count = static_cast<size_t>(record_seconds * 1000) + 100;
    const size_t slots = static_cast<size_t>((record_seconds + 0.1) * 1000.0) + 100;  // as the camera sizes it
    RecordStoreFields f;
    f.record_slots.assign(slots, std::vector<uint8_t>(1, 0));
    f.record_frame_numbers.assign(slots, 0);
    f.record_arrival_times.assign(slots, 0.0);
    f.record_sizes.assign(slots, 1);
    uint64_t number = 1000;
    for (size_t i = 0; i < count; ++i) {
        f.record_frame_numbers[i] = number;
        // The time follows the frame number, so skipped numbers leave a gap: with 2 missing after
        // frame 60, frame 61 arrives at 5.063 instead of 5.061.
        f.record_arrival_times[i] = 5.0 + 0.001 * static_cast<double>(number - 1000);
        number += 1 + (static_cast<int>(i) == gap_after ? missing : 0);
    }
    f.record_window.active = true;
    // Falls between frame 49 at 5.049 and frame 50 at 5.050.
    f.record_window.request_time = 5.0495;
    f.record_window.window_count = count;
    write_record_store(*camera.store, f);
    state.mode = Mode::recording;
    finish_recording(state, timeline, camera, settings);
    state.playing = false;
}

void HandMadeClip::execute(const std::string& token) {
    execute_command(state, token, camera, timeline, settings);
}

HandMadeClip::Shown HandMadeClip::command(const std::string& token) {
    execute(token);
    const FrameSelection s = select_frame(state, timeline, camera, buffers, settings);
    return {published_t(state, true, s), s.k};
}

HandMadeClip::Shown HandMadeClip::iterate(double elapsed) {
    if (state.playing) advance_clock(state, 100.0 + elapsed, 100.0, settings);
    const FrameSelection s = select_frame(state, timeline, camera, buffers, settings);
    return {published_t(state, true, s), s.k};
}
