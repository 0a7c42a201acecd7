// The camera record of the run and its set-up and shutdown.
//
// Threading: the camera library's threads run on_frame, the main thread
// everything else; what they share is the record store (camera/record_store.h).
#ifndef CAMERA_CAMERA_H
#define CAMERA_CAMERA_H

#include <cstdint>

#include "camera/record_store.h"
#include "common/vxclib.h"

// What the camera takes from the command line; the program's defaults.
struct CameraSettings {
    uint32_t shutter = 1000;      // exposure is 1/shutter s
    double record_seconds = 1.0;  // clip length: sizes the record store
    double pre_seconds = 0.0;     // part of the clip before the request (only reported here)
};

struct CameraState {
    // Read-only once the camera is open.
    VXC_HANDLE handle = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;  // width rounded up to a multiple of 4
    uint32_t transfer_size = 0;
    uint8_t quant_table[VXC_QUANT_TABLE_BYTES] = {};
    // The camera opened and its transfer runs: set by start_camera, cleared
    // by stop_camera, read only by the main thread.
    bool ok = false;
    // What the callback writes, and the recording ring.
    RecordStorePtr store = make_record_store();
};

// Record slot count N for a clip length: (seconds + 0.1) * 1000, truncated, + 100.
uint64_t record_slot_count(double record_seconds);

// Width rounded up to a multiple of 4.
uint32_t stride_for_width(uint32_t width);

// The start-up sequence: opens the camera, sizes the record store and, only
// if that worked, starts the frame transfer; logs "TQ-3 is not available."
// once when either fails. Sets and returns camera.ok.
bool start_camera(CameraState& camera, const CameraSettings& settings);

// Ends the transfer (with the totals line) when camera.ok, then closes the
// device if it was opened.
void stop_camera(CameraState& camera);

#endif
