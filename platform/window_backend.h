// What the image library's window backend of this platform reports and needs:
// the extended key codes of the keys that are not characters, and the flags
// that give a plain resizable window.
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

#endif
