// The recording window: written by the main thread, read by on_frame inside
// its locked section. The times are written before active is set and only
// read after active has been seen true.
#ifndef CAMERA_RECORD_WINDOW_H
#define CAMERA_RECORD_WINDOW_H

#include <atomic>

struct RecordWindow {
    std::atomic<bool> active{false};
    double start_time = 0.0;  // inclusive, monotonic seconds
    double end_time = 0.0;    // exclusive
};

extern RecordWindow record_window;

#endif
