#include "platform/display.h"

#include <windows.h>

// A service or a disconnected session runs on a window station whose
// desktop nobody sees; the window's own creation is the final test.
bool display_available() {
    HWINSTA station = GetProcessWindowStation();
    if (station == nullptr) return false;
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}
