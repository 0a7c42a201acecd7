// The body of on_frame with the arrival time given by the caller, so that the
// window's boundaries can be exercised at exact times.
#ifndef CAMERA_FRAME_INTAKE_INTERNAL_H
#define CAMERA_FRAME_INTAKE_INTERNAL_H

#include "common/vxclib.h"

// t is the frame's arrival time in monotonic seconds, taken before the lock.
void on_frame_at(const VXC_XferRecord* record, void* user, double t);

#endif
