// Command-line options: the process-wide Settings, written once before any
// other thread starts and only read afterwards.
#ifndef APP_OPTIONS_H
#define APP_OPTIONS_H

#include <cstdint>

struct Settings {
    bool fullscreen = false;
    uint32_t shutter = 1000;      // exposure is 1/shutter s
    double record_seconds = 1.0;  // clip length, 0.1 .. 5.0
    double pre_seconds = 0.0;     // part of the clip before the request, 0 .. record_seconds
    int32_t port = 8080;
    double run_seconds = 0.0;     // 0 or less: no automatic stop
    double gain = 1.5;            // fixed brightening, no option
    bool control_key = false;     // tablet commands need the run's random key
    int32_t max_viewers = 250;    // stream viewers at once, 0 or more
};

void parse_options(Settings& settings, int argc, const char* const* argv);

#endif
