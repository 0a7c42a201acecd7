// Main thread only: the commands change the ControlState, and the camera
// only by starting a recording and by letting its ring run again.
#include "app/control.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "app/timeline.h"
#include "camera/camera.h"
#include "diag/run_log.h"

namespace {

// The whole number after "seek": white space, a sign, then digits up to the
// first other character; none reads as 0. Saturates instead of overflowing,
// and any saturated value ends clamped at the clip's end anyway.
int64_t seek_number(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    const int64_t limit = INT64_MAX / 10 - 1;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (value < limit) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// Into 0 .. the clip's last millisecond (the clock never reaches the clip
// length, which would wrap it to 0), as the exact position of that millisecond.
double position_at_ms(int64_t ms, const Settings& settings) {
    ms = std::min(std::max<int64_t>(ms, 0), last_position_ms(settings));
    return static_cast<double>(ms) / 1000.0;
}

// The next (step 1) or previous (step -1) whole millisecond. The running
// clock may have left the position between two; then "left" goes to the
// millisecond the position lies in.
int64_t step_ms(double position, int step) {
    const int64_t ms = position_ms(position);
    const bool between = position * 1000.0 > static_cast<double>(ms) + 1e-6;
    if (step < 0 && between) return ms;
    return ms + step;
}

// Sets one end of the loop range; the other end follows when it would
// leave the range empty. The first mark takes the whole clip's other end.
void mark_range(LoopRange& range, bool in, int ms, const Settings& settings) {
    if (!range.set) {
        range.set = true;
        range.in_ms = 0;
        range.out_ms = static_cast<int>(last_position_ms(settings));
    }
    if (in) {
        range.in_ms = ms;
        range.out_ms = std::max(range.out_ms, ms);
    } else {
        range.out_ms = ms;
        range.in_ms = std::min(range.in_ms, ms);
    }
}

}  // namespace

void execute_command(ControlState& state, const std::string& token, CameraState& camera,
                     const ClipTimeline& clip, const Settings& settings) {
    // The view's zoom holds in every mode: the audience sees the live
    // picture zoomed as much as the clip.
    if (apply_zoom_token(state.zoom, token, static_cast<int>(camera.width),
                         static_cast<int>(camera.height))) {
        return;
    }
    if (state.mode == Mode::live) {
        if (token == "rec" && camera.ok) start_recording(state, camera, settings);
        return;
    }
    if (state.mode != Mode::playback) return;  // a recording cannot be cancelled

    if (token == "toggle") {
        state.playing = !state.playing;
    } else if (token.size() == 2 && token[0] == 's' && token[1] >= '1' && token[1] <= '5') {
        state.speed_index = token[1] - '1';
        log_line("speed %s", speed_table[state.speed_index].label);
    } else if (token == "left") {
        state.playing = false;
        state.position = position_at_ms(step_ms(state.position, -1), settings);
    } else if (token == "right") {
        state.playing = false;
        state.position = position_at_ms(step_ms(state.position, 1), settings);
    } else if (token.compare(0, 4, "seek") == 0) {
        state.playing = false;
        state.position = position_at_ms(seek_number(token.substr(4)), settings);
    } else if (token == "in" || token == "out") {
        const int ms = static_cast<int>(shown_frame_ms(state, clip, settings));
        mark_range(state.range, token == "in", ms, settings);
    } else if (token == "whole") {
        state.range = LoopRange{};
    } else if (token == "reverse") {
        state.direction = -state.direction;
    } else if (token == "bounce") {
        state.bounce = !state.bounce;
    } else if (token == "save") {
        state.save_requested = true;
    } else if (token == "live") {
        // The ring runs again; the clip's slots are overwritten from now on.
        resume_ring(*camera.store);
        state.mode = Mode::live;
        log_line("back to live");
    }
}
