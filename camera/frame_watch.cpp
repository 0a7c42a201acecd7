// Main thread only; the count is read through the record store.
#include "camera/frame_watch.h"

#include "camera/camera.h"
#include "diag/run_log.h"

namespace {

// In seconds, like now.
const double look_interval = 0.1;
const double silence_limit = 1.0;

}  // namespace

void watch_frames(FrameWatch& watch, CameraState& camera, double now) {
    if (!camera.ok) return;
    if (!watch.started) {
        // The first call only takes a baseline, so silence is timed from here and not from the
        // zero defaults.
        watch.started = true;
        watch.last_received = frame_counts(*camera.store).received;
        watch.last_change = watch.last_look = now;
        return;
    }
    if (now - watch.last_look < look_interval) return;
    watch.last_look = now;
    const uint32_t received = frame_counts(*camera.store).received;
    // Tested for inequality, so a 32-bit count that wraps round to a smaller value still reads as
    // new frames.
    if (received != watch.last_received) {
        watch.last_received = received;
        watch.last_change = now;
        if (watch.silent) log_line("TQ-3 frames again");
        watch.silent = false;
        return;
    }
    // With the last change at 5.0, a look at 5.9 stays quiet and one at 6.1 logs 1.1 s.
    if (!watch.silent && now - watch.last_change >= silence_limit) {
        log_line("TQ-3 no frames for %.1f s", now - watch.last_change);
        watch.silent = true;
    }
}
