#ifndef CAMERA_FRAME_INTAKE_H
#define CAMERA_FRAME_INTAKE_H

#include "common/vxclib.h"

// The transfer callback; user is the CameraState. Runs on library threads.
void on_frame(const VXC_XferRecord* record, void* user);

#endif
