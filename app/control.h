// The command vocabulary shared by keys and tablet.
// Main thread only.
#ifndef APP_CONTROL_H
#define APP_CONTROL_H

#include <string>

#include "app/control_state.h"
#include "app/options.h"

struct CameraState;
struct ClipTimeline;

// Applies one token as the command table says; "rec" starts a recording
// through the camera (only in live mode with the camera ok). The range's
// marks take the time of the clip frame that the position shows.
void execute_command(ControlState& state, const std::string& token, CameraState& camera,
                     const ClipTimeline& clip, const Settings& settings);

#endif
