// What the image library's window backend of this platform reports and needs:
// the extended key codes of the keys that are not characters, the flags that
// give a plain resizable window, the screen's work area, and, where the
// backend lets us, a way to show the canvas without the library converting
// and repainting all of it. Main thread only, like every window call.
#ifndef PLATFORM_WINDOW_BACKEND_H
#define PLATFORM_WINDOW_BACKEND_H

struct BackendKeys {
    int left_arrow;
    int right_arrow;
    int f11;
};

BackendKeys backend_keys();

// Flags for cv::namedWindow.
int backend_window_flags();

// A rectangle of the screen in pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where a window's content fits on the primary screen: inside its work area
// (which leaves out task bars and docks), less the frame and title bar of a
// normal window. x and y are what to give cv::moveWindow for a content at
// that top left corner (the image library moves the content of a window
// that is not framed yet on one platform, the frame on the other). False
// when the screen cannot be asked (then nothing is set). Call after the
// first window was made.
bool window_content_area(ScreenRect& area);

// Called once right after the named window was made: prepares the window
// for present_pixels where this platform has it.
void backend_window_made(const char* title);

// The bytes per pixel of the canvas: 4 (blue, green, red, unused) where
// present_pixels shows that layout as it is, else 3 (blue, green, red, what
// the library's own showing takes without converting).
int backend_pixel_bytes();

// Shows width x height pixels (4 bytes each, rows stride bytes apart) in the
// window made last, repainting only the rectangle (x, y, w, h) of them; the
// pixels must stay valid and unchanged until the next call or until the
// window is gone. True also when the window is gone (nothing to show into).
// False where this platform has no such way (nothing was shown: use the
// library's own call).
bool present_pixels(const char* title, const unsigned char* pixels, int width, int height,
                    int stride, int x, int y, int w, int h);

#endif
