// Whether the desktop can show a window at all, asked before the window
// toolkit is, since some toolkits end the process when there is none.
#ifndef PLATFORM_DISPLAY_H
#define PLATFORM_DISPLAY_H

// False when no window can be shown: on Linux no X server answers at DISPLAY
// (unless QT_QPA_PLATFORM names another platform for the toolkit); on
// Windows the process's window station has no visible desktop.
bool display_available();

#endif
