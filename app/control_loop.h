#ifndef APP_CONTROL_LOOP_H
#define APP_CONTROL_LOOP_H

#include <string>
#include <vector>

#include "app/control.h"
#include "app/options.h"

struct CameraState;
struct ClipSaver;
struct DecodeBuffers;
struct OperatorWindow;
struct WebHub;

// Everything the loop works on; all owned by the entry point for the run.
struct LoopResources {
    const Settings* settings;
    CameraState* camera;
    WebHub* hub;
    const std::vector<std::string>* addresses;
    OperatorWindow* window;
    DecodeBuffers* decode;
    ClipSaver* saver;
    const std::string* control_key;  // empty: commands need no key
    bool port_busy = false;          // the web server could not have its port
};

// When pending[from] is "live" (which lets the ring run again) while the
// saver still copies the clip out of the frozen ring, moves it and the
// tokens after it to held, for a later iteration, and returns true;
// otherwise moves nothing.
bool hold_back_live(const ClipSaver& saver, std::vector<std::string>& pending, size_t from,
                    std::vector<std::string>& held);

// Runs until a quit key, the closed window or the elapsed run time.
void run_control_loop(const LoopResources& resources);

#endif
