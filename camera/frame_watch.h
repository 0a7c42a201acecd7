// Notices a camera whose frames stop arriving while its transfer runs, and
// when they come back. Main thread only.
#ifndef CAMERA_FRAME_WATCH_H
#define CAMERA_FRAME_WATCH_H

#include <cstdint>

struct CameraState;

struct FrameWatch {
    bool started = false;
    uint32_t last_received = 0;  // the camera's count at the last change
    double last_change = 0.0;    // monotonic seconds when it last changed
    double last_look = 0.0;      // monotonic seconds of the last look at the count
    bool silent = false;         // "no frames" said, "frames again" not yet
};

// Call once per loop iteration; does nothing without camera.ok. After 1 s
// without a frame it logs "TQ-3 no frames for %.1f s" once; at the next frame
// "TQ-3 frames again". Looks at the record store's count ten
// times a second at most.
void watch_frames(FrameWatch& watch, CameraState& camera, double now);

#endif
