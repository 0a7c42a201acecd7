#include "platform/console.h"

// Linux terminals take UTF-8 bytes as they are, and X11 has no per-process
// DPI mode to switch: nothing to do on either count.
void set_console_utf8() {}

void set_dpi_awareness() {}
