// A CameraState shaped as the emulated camera opens it (its size, stride,
// transfer size and quantisation table) with a record store of `slots`
// slots, for tests that feed it the emulator's own frames through the intake.
#ifndef TESTS_SUPPORT_EMULATED_CAMERA_H
#define TESTS_SUPPORT_EMULATED_CAMERA_H

#include "camera/camera.h"
#include "emulator/codec.h"

inline void shape_emulated_camera(CameraState& camera, uint32_t width, uint32_t height, size_t slots) {
    camera.width = width;
    camera.height = height;
    camera.stride = stride_for_width(width);
    camera.transfer_size = vxcemu::transfer_size_for(width, height);
    vxcemu::fill_quant_table(camera.quant_table);
    size_record_store(*camera.store, slots, camera.transfer_size);
}

#endif
