// The camera record of the run and its set-up and shutdown.
#ifndef CAMERA_CAMERA_H
#define CAMERA_CAMERA_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "app/options.h"
#include "camera/vxclib.h"

struct CameraState {
    // Read-only once open_camera has returned; read without the mutex.
    VXC_HANDLE handle = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;  // width rounded up to a multiple of 4
    uint32_t transfer_size = 0;
    uint8_t quant_table[VXC_QUANT_TABLE_BYTES] = {};

    std::mutex mutex;  // guards every field below
    std::vector<uint8_t> latest_frame;
    bool has_frame = false;
    uint64_t latest_counter = 0;
    uint32_t received = 0;
    uint32_t dropped = 0;
    uint32_t damaged = 0;
    int32_t last_sequence = -1;
    uint64_t frame_number = 0;
    std::vector<std::vector<uint8_t>> record_slots;  // contents also read unlocked in playback
    std::vector<uint64_t> record_frame_numbers;
    uint64_t recorded_count = 0;
};

// Record slot count N for a clip length: (seconds + 0.1) * 1000, truncated, + 100.
uint64_t record_slot_count(double record_seconds);

// Width rounded up to a multiple of 4.
uint32_t stride_for_width(uint32_t width);

bool open_camera(CameraState& camera, const Settings& settings);
bool start_transfer(CameraState& camera);

// The start-up sequence: open_camera, then start_transfer only if it opened;
// logs "TQ-3 is not available." once when either fails. Returns camera_ok.
bool start_camera(CameraState& camera, const Settings& settings);
void stop_camera(CameraState& camera, bool camera_ok);

#endif
