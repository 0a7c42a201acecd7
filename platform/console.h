// Console and process set-up done once at start.
#ifndef PLATFORM_CONSOLE_H
#define PLATFORM_CONSOLE_H

// Console output in UTF-8 (code page 65001 on Windows).
void set_console_utf8();

// Per-monitor DPI awareness, version 2; the result is ignored.
void set_dpi_awareness();

#endif
