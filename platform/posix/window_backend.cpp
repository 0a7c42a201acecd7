#include "platform/window_backend.h"

// Debian's highgui draws with Qt: waitKeyEx reports X keysyms, and flags 0
// there add a tool bar and a status bar and scale the canvas. Free ratio:
// the shown image fills the window, and the window code letterboxes it in
// black itself (Qt's own margins are light grey).
BackendKeys backend_keys() { return BackendKeys{0xff51, 0xff53, 0xffc8}; }

int backend_window_flags() {
    const int window_normal = 0x00000000;
    const int window_gui_normal = 0x00000010;
    const int window_free_ratio = 0x00000100;
    return window_normal | window_gui_normal | window_free_ratio;
}
