#include "platform/window_backend.h"

// The Win32 backend reports virtual-key codes shifted left by 16 bits.
BackendKeys backend_keys() { return BackendKeys{0x250000, 0x270000, 0x7A0000}; }

int backend_window_flags() { return 0; }
