// Command-line options: the process-wide Settings, written once before any
// other thread starts and only read afterwards, and the --help text.
#ifndef APP_OPTIONS_H
#define APP_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

// Hands-free mode: the motion trigger, the automatic replay and re-arming.
struct AutoSettings {
    bool start_armed = false;      // --auto
    bool save = false;             // --auto-save: every automatic clip is saved
    double pre_seconds = 0.2;      // pre-trigger of automatic clips (--pre-seconds when given)
    // --trigger-region X,Y,W,H in camera pixels; a width of 0: the whole picture
    uint32_t region_x = 0, region_y = 0, region_width = 0, region_height = 0;
    int level = 2;                 // --trigger-level, 1..100: percent of the region that must change
    int replay_speed = 3;          // --replay-speed, 1..5 as s1..s5 (3: 1/30)
    int replays = 2;               // --replays, 0..100
    double rearm_seconds = 3.0;    // --rearm-seconds, 0..60
};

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
    AutoSettings auto_mode;
};

// What the command line asks of the run besides its settings.
enum class StartRequest { run, help, version };

struct ParsedOptions {
    StartRequest request = StartRequest::run;
    // One line for the run log per argument that was ignored and per value
    // that was not taken as given (clamped, not a number, missing): the log
    // opens only after parsing.
    std::vector<std::string> notes;
};

// Fills settings from the arguments. Unknown arguments are skipped (and
// noted); an option's value is the next argument, whatever it looks like;
// an option given as the last argument takes its default.
ParsedOptions parse_options(Settings& settings, int argc, const char* const* argv);

// The options with their values, ranges and defaults, the window's keys and
// the tablet's tokens, as --help prints them.
std::string help_text();

#endif
