// The image library's Win32 windows show a 24-bit DIB that takes the canvas
// as it is (blue, green, red), so the canvas stays in that layout and is
// shown with the library's own call.
#include "platform/window_backend.h"

#include <windows.h>

// waitKeyEx reports virtual-key codes shifted left by 16 bits.
BackendKeys backend_keys() { return BackendKeys{0x250000, 0x270000, 0x7A0000}; }

int backend_window_flags() { return 0; }

bool window_content_area(ScreenRect& area) {
    RECT work;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return false;
    // The frame and title bar that a normal window adds around its content.
    RECT frame = {0, 0, 0, 0};
    if (!AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0)) return false;
    const int width = (work.right - work.left) - (frame.right - frame.left);
    const int height = (work.bottom - work.top) - (frame.bottom - frame.top);
    if (width <= 0 || height <= 0) return false;
    area.x = work.left;
    area.y = work.top;
    area.width = width;
    area.height = height;
    return true;
}

void backend_window_made(const char*) {}

int backend_pixel_bytes() { return 3; }

bool present_pixels(const char*, const unsigned char*, int, int, int, int, int, int, int) {
    return false;
}
