#include "platform/display.h"

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

// The window toolkit here draws through xcb unless QT_QPA_PLATFORM names
// another platform, and it aborts when it cannot connect: connecting once
// ourselves is the honest test.
bool display_available() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && platform[0] != '\0' && std::strncmp(platform, "xcb", 3) != 0) {
        return true;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return ok;
}
