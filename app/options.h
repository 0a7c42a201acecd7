// Command-line options: the process-wide Settings, written once before any
// other thread starts and only read afterwards, and the --help text.
#ifndef APP_OPTIONS_H
#define APP_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

struct Settings {
    bool fullscreen = false;
    uint32_t shutter = 1000;      // exposure is 1/shutter s
    double record_seconds = 1.0;  // clip length, 0.1 .. 5.0
    double pre_seconds = 0.0;     // part of the clip before the request, 0 .. record_seconds
    int32_t port = 8080;
    double run_seconds = 0.0;     // 0 or less: no automatic stop
    double gain = 1.5;            // fixed brightening, no option
    bool control_key = false;     // tablet commands need the run's random key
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
