/*
 * Turns the command line into Settings and a list of notes, and builds the help text. A single
 * table drives both: parse_options looks each argument up there and calls the row's apply
 * function, and help_text prints the same rows. The general numeric options read leniently and
 * note what was taken instead, while the hands-free options refuse a bad value and keep the one
 * before. Values are applied from left to right, but the pre-trigger time is settled after the
 * last argument because its limit is the clip length. Nothing is logged here: the notes go back to
 * the caller in ParsedOptions.
 */
#include "app/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A value as read: the longest leading decimal number (sign, digits, point,
// exponent) after white space; anything else, "inf", "nan" and hex forms
// included, reads as 0 from where the decimal form stops. whole: the text
// was that number and nothing else (white space aside).
struct NumberRead {
    double value = 0.0;
    bool whole = false;
};

// Finds the extent of the number by hand and gives strtod only that part, so the forms strtod
// would also accept never reach it. "12e3 " gives 12000 with whole true; "2.5x" gives 2.5 with
// whole false.
NumberRead read_number(const char* text) {
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    bool any_digit = p > digits;
    if (*p == '.') {
        const char* frac = ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        // Digits on either side of the point are enough, so "5." and ".5" are both numbers.
        any_digit = any_digit || p > frac;
    }
    NumberRead read;
    // Without a digit, as in "", "-" or ".", the result is 0 with whole false, so the callers
    // write a note.
    if (!any_digit) return read;
    const char* end = p;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        const char* exp_digits = q;
        while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
        // The exponent belongs to the number only if it has a digit. For "5e+" the end stays
        // before the "e": the value is 5, and the leftover text makes whole false.
        if (q > exp_digits) end = q;
    }
    // The copy stops at the end found above. For "0x1F" it holds just "0", where strtod on the
    // full text could read a hex number.
    read.value = std::strtod(std::string(start, end).c_str(), nullptr);
    while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    read.whole = *end == '\0';
    return read;
}

// Truncation toward zero that stays defined for values beyond 64 bits.
int64_t truncate_to_int64(double value) {
    // Converting a double that does not fit is undefined in C++. The bound lies slightly inside
    // the 64-bit limit of about 9.223e18, so whatever reaches the cast fits; infinity, from a text
    // such as "1e999", ends here too.
    if (value >= 9.2e18) return INT64_MAX;
    if (value <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(value);
}

// Goes through 64 bits so that the range check compares whole numbers: 3e9 becomes 3000000000 and
// then saturates to 2147483647.
int32_t truncate_to_int32(double value) {
    int64_t whole = truncate_to_int64(value);
    if (whole > INT32_MAX) return INT32_MAX;
    if (whole < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(whole);
}

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// One parse of a command line: the settings it fills and the notes it leaves.
struct Parse {
    // Both references point at objects of parse_options and its caller, so a Parse must not
    // outlive that call.
    Settings& settings;
    ParsedOptions& result;
    // Stays empty when the option is absent or came last without a value. parse_options then
    // writes no closing note and gives automatic clips their own default.
    std::string pre_seconds_given;  // the last --pre-seconds value, clamped at the end
    // Remembers that the text was not purely a number, so the closing note is written even if the
    // clamp changes nothing: "0.5x" with a 1 s clip stays 0.5 but is still noted.
    bool pre_seconds_noted = false;
};

// "--record-seconds 10 taken as 5.0"; value nullptr: the option came last.
void note_taken(Parse& p, const char* name, const char* value, const std::string& taken) {
    p.result.notes.push_back(std::string(name) + (value ? std::string(" ") + value : " (no value)") +
                             " taken as " + taken);
}

// One row per option: what --help shows and how the value is applied. Each
// apply gets the value (nullptr for a flag, and for an option given as the
// last argument, which then takes its default) and notes a value it does
// not take as given.
struct OptionRow {
    const char* name;
    // Also decides the parsing: only a row with a value here consumes the next argument.
    const char* value;    // what follows the name in --help; nullptr: a flag
    // nullptr keeps the row out of --help, though the option still works, as for the short form of
    // --help.
    const char* meaning;  // with the value's range
    const char* default_text;
    void (*apply)(Parse& p, const char* name, const char* value);
};

void apply_fullscreen(Parse& p, const char*, const char*) { p.settings.fullscreen = true; }

void apply_control_key(Parse& p, const char*, const char*) { p.settings.control_key = true; }

void apply_help(Parse& p, const char*, const char*) {
    p.result.request = StartRequest::help;
}

void apply_version(Parse& p, const char*, const char*) {
    // Help wins in either order: "--version --help" is overwritten by apply_help, and in "--help
    // --version" this test leaves the request alone.
    if (p.result.request == StartRequest::run) p.result.request = StartRequest::version;
}

void apply_shutter(Parse& p, const char* name, const char* value) {
    const NumberRead n = value ? read_number(value) : NumberRead{1000.0, true};
    // Stored in 32 unsigned bits: negative whole numbers wrap.
    p.settings.shutter = static_cast<uint32_t>(static_cast<uint64_t>(truncate_to_int64(n.value)));
    if (!value || !n.whole) note_taken(p, name, value, std::to_string(p.settings.shutter));
}

void apply_record_seconds(Parse& p, const char* name, const char* value) {
    const NumberRead n = value ? read_number(value) : NumberRead{1.0, true};
    // Values outside the range move to the nearer end: "0.05" becomes 0.1. The comparison below
    // then sees a difference from the number read and writes the note.
    p.settings.record_seconds = std::min(std::max(n.value, 0.1), 5.0);
    if (!value || !n.whole || p.settings.record_seconds != n.value) {
        note_taken(p, name, value, formatted("%.1f", p.settings.record_seconds));
    }
}

// Clamped once the clip length is final, whichever option comes first.
void apply_pre_seconds(Parse& p, const char* name, const char* value) {
    const NumberRead n = value ? read_number(value) : NumberRead{0.0, true};
    // Stored unclamped for now; parse_options needs the raw number to see whether the clamp
    // changed it.
    p.settings.pre_seconds = n.value;
    p.pre_seconds_given = value ? value : "";
    p.pre_seconds_noted = !value || !n.whole;
    // Noted at once, since the closing note in parse_options is skipped when no text was given.
    if (!value) note_taken(p, name, value, "0.00");
}

void apply_port(Parse& p, const char* name, const char* value) {
    const NumberRead n = value ? read_number(value) : NumberRead{8080.0, true};
    p.settings.port = truncate_to_int32(n.value);
    // These are the first values whose truncation leaves 32 bits. 2147483647.9 still truncates to
    // 2147483647, so it does not count as saturated.
    const bool saturated = n.value >= 2147483648.0 || n.value <= -2147483649.0;
    if (!value || !n.whole || saturated) note_taken(p, name, value, std::to_string(p.settings.port));
}

// A whole number, 0 or more.
void apply_max_viewers(Parse& p, const char* name, const char* value) {
    const NumberRead n = value ? read_number(value) : NumberRead{250.0, true};
    p.settings.max_viewers = std::max(truncate_to_int32(n.value), 0);
    // Comparing with the number as read catches a fraction, a negative and a saturated value
    // alike: "12.5" is stored as 12 and noted, "-3" as 0 and noted.
    if (!value || !n.whole || p.settings.max_viewers != n.value) {
        note_taken(p, name, value, std::to_string(p.settings.max_viewers));
    }
}

void apply_run_seconds(Parse& p, const char* name, const char* value) {
    const NumberRead n = value ? read_number(value) : NumberRead{0.0, true};
    // Not clamped: the control loop ends the run only for a value above 0, so a negative one means
    // never, as 0 does.
    p.settings.run_seconds = n.value;
    if (!value || !n.whole) note_taken(p, name, value, formatted("%g", n.value));
}

// The hands-free options. A value that does not fit is refused with a note,
// and the value before it stays.

// A whole number in [low, high], nothing else around it.
bool read_whole(const char* text, long low, long high, long* out) {
    // Nine digits at most keep strtol within a 32-bit long. Leading zeros count too, so
    // "0000000005" is refused.
    if (*text == '\0' || std::strlen(text) > 9) return false;
    for (const char* c = text; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
    const long value = std::strtol(text, nullptr, 10);
    // The caller's variable is written only after this check, so a refused text leaves it as it
    // was.
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

// Seconds as a plain decimal number in [low, high].
bool read_seconds(const char* text, double low, double high, double* out) {
    // Only digits and points pass, so signs, white space and exponents are refused: "+3" and "1e1"
    // do not fit, although read_number would take them.
    if (*text == '\0' || std::strspn(text, "0123456789.") != std::strlen(text)) return false;
    // The first and the last point must be the same one, or both searches find none. "1.2.3" is
    // refused, as is a lone point, while ".5" and "5." pass.
    if (std::strchr(text, '.') != std::strrchr(text, '.') || std::strcmp(text, ".") == 0) return false;
    const double value = std::strtod(text, nullptr);
    if (!(value >= low && value <= high)) return false;
    *out = value;
    return true;
}

// X,Y,W,H: four whole numbers, W and H at least 1.
bool read_region(const char* text, AutoSettings& a) {
    long v[4];
    std::string rest(text);
    for (int i = 0; i < 4; ++i) {
        const size_t comma = rest.find(',');
        // A comma must follow each of the first three numbers and none the fourth. "1,2,3" fails
        // at the third number, "1,2,3,4,5" at the fourth.
        if ((comma == std::string::npos) != (i == 3)) return false;
        // Without a comma, substr takes all the remaining text. An empty field, as in "1,,3,4", is
        // refused by read_whole, and the lower bound of 1 for the last two numbers rules out an
        // empty region.
        if (!read_whole(rest.substr(0, comma).c_str(), i < 2 ? 0 : 1, 65535, &v[i])) return false;
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    // The fields are set only once all four numbers are valid, so a refused region never leaves a
    // partly filled one.
    a.region_x = static_cast<uint32_t>(v[0]);
    a.region_y = static_cast<uint32_t>(v[1]);
    a.region_width = static_cast<uint32_t>(v[2]);
    a.region_height = static_cast<uint32_t>(v[3]);
    return true;
}

void note_refused(Parse& p, const char* name, const char* value, const char* expected, const std::string& kept) {
    p.result.notes.push_back(std::string("option refused: ") + name + " " + value + " (expected " + expected +
                             "); " + kept);
}

std::string region_text(const AutoSettings& a) {
    return std::to_string(a.region_x) + "," + std::to_string(a.region_y) + "," + std::to_string(a.region_width) +
           "," + std::to_string(a.region_height);
}

void apply_auto(Parse& p, const char*, const char*) { p.settings.auto_mode.start_armed = true; }

void apply_auto_save(Parse& p, const char*, const char*) { p.settings.auto_mode.save = true; }

void apply_trigger_region(Parse& p, const char* name, const char* value) {
    AutoSettings& a = p.settings.auto_mode;
    AutoSettings read;
    if (value == nullptr) {
        // A width of 0 stands for the whole picture. It cannot be mistaken for a given region,
        // because read_region demands at least 1; the refusal note below relies on the same test.
        a.region_x = a.region_y = a.region_width = a.region_height = 0;
        note_taken(p, name, value, "the whole picture");
    } else if (read_region(value, read)) {
        // Copies just the four region fields. Assigning the whole AutoSettings would reset the
        // level, the replays and the other hands-free options given earlier on the command line.
        a.region_x = read.region_x;
        a.region_y = read.region_y;
        a.region_width = read.region_width;
        a.region_height = read.region_height;
    } else {
        note_refused(p, name, value, "X,Y,W,H in camera pixels, W and H at least 1",
                     a.region_width == 0 ? "the whole picture is watched" : "the region stays " + region_text(a));
    }
}

// A whole number option of the hands-free mode: its default, its range and
// what the refusal says stays.
void apply_whole(Parse& p, const char* name, const char* value, int& field, int fallback, long low, long high,
                 const char* expected, const char* kept) {
    long whole = 0;
    if (value == nullptr) {
        field = fallback;
        note_taken(p, name, value, std::to_string(fallback));
    } else if (read_whole(value, low, high, &whole)) {
        field = static_cast<int>(whole);
    } else {
        // The field is untouched, so the note names the value in force, which may come from an
        // earlier use of the option: after "--trigger-level 5 --trigger-level 500" it says that
        // the level stays 5.
        note_refused(p, name, value, expected, kept + std::to_string(field));
    }
}

// The fallback comes from a fresh AutoSettings, because the one in p.settings may already hold a
// value from an earlier argument.
void apply_trigger_level(Parse& p, const char* name, const char* value) {
    apply_whole(p, name, value, p.settings.auto_mode.level, AutoSettings().level, 1, 100,
                "a whole number from 1 to 100", "the level stays ");
}

void apply_replay_speed(Parse& p, const char* name, const char* value) {
    apply_whole(p, name, value, p.settings.auto_mode.replay_speed, AutoSettings().replay_speed, 1, 5,
                "1 to 5, as the speed keys", "the replay speed stays ");
}

void apply_replays(Parse& p, const char* name, const char* value) {
    apply_whole(p, name, value, p.settings.auto_mode.replays, AutoSettings().replays, 0, 100,
                "a whole number from 0 to 100", "replays stay ");
}

// Reads into a local first; the setting changes only when the text is a plain number from 0 to 60.
void apply_rearm_seconds(Parse& p, const char* name, const char* value) {
    double& field = p.settings.auto_mode.rearm_seconds;
    double seconds = 0.0;
    if (value == nullptr) {
        field = AutoSettings().rearm_seconds;
        note_taken(p, name, value, formatted("%g", field));
    } else if (read_seconds(value, 0.0, 60.0, &seconds)) {
        field = seconds;
    } else {
        note_refused(p, name, value, "seconds from 0 to 60", "re-arming stays after " + formatted("%g", field) + " s");
    }
}

// The one table of options: --help prints it in this order. A new option is
// one row here and its field in Settings.
const OptionRow option_rows[] = {
    {"--fullscreen", nullptr, "start in full screen", "off", apply_fullscreen},
    {"--shutter", "N", "exposure 1/N s, a whole number", "1000", apply_shutter},
    {"--record-seconds", "S", "clip length in seconds, 0.1 .. 5.0", "1.0", apply_record_seconds},
    {"--pre-seconds", "S", "part of the clip before the request, 0 .. the clip length", "0",
     apply_pre_seconds},
    {"--port", "P", "HTTP port for the tablet", "8080", apply_port},
    {"--max-viewers", "N", "stream viewers at once, 0 or more; one more is told busy", "250",
     apply_max_viewers},
    {"--run-seconds", "S", "end by itself after S seconds with a screenshot; 0: never", "0",
     apply_run_seconds},
    {"--control-key", nullptr, "tablet commands need this run's random key", "off",
     apply_control_key},
    {"--auto", nullptr, "start in hands-free mode, armed", "off", apply_auto},
    {"--auto-save", nullptr, "save every automatic clip as soon as it is recorded", "off", apply_auto_save},
    {"--trigger-region", "X,Y,W,H", "the part of the picture the trigger watches, camera pixels", "all",
     apply_trigger_region},
    {"--trigger-level", "N", "percent of that part that must change, 1 .. 100", "2", apply_trigger_level},
    {"--replay-speed", "N", "speed of the automatic replay, 1 .. 5 as the keys", "3", apply_replay_speed},
    {"--replays", "N", "how often an automatic clip is replayed, 0 .. 100", "2", apply_replays},
    {"--rearm-seconds", "S", "hold-off after the replay before watching again, 0 .. 60", "3",
     apply_rearm_seconds},
    {"--help", nullptr, "this text, then exit (also -h)", "", apply_help},
    {"-h", nullptr, nullptr, "", apply_help},
    {"--version", nullptr, "the version, then exit", "", apply_version},
};

// The whole argument must match, case included, so "--port=8080" finds no row and is noted as
// ignored. The pointer leads into the constant table and stays valid for the whole run.
const OptionRow* find_row(const char* arg) {
    for (const OptionRow& row : option_rows) {
        if (std::strcmp(arg, row.name) == 0) return &row;
    }
    return nullptr;
}

// The window's keys, as the help line and the README name them.
const char* const key_rows[][2] = {
    {"Space", "record (live); pause / resume (playback)"},
    {"1 - 5", "speed: real time, 1/10, 1/30, 1/100, 1/1000 (playback starts at 1/30)"},
    {"Left / Right", "one millisecond back / forward, pausing (playback)"},
    {"I / O / X", "loop range: its start, its end, the whole clip again (playback)"},
    {"R / B", "reverse / back and forth (playback)"},
    {"+ / -", "zoom in / out; the mouse wheel zooms at the pointer"},
    {"A", "hands-free mode on / off"},
    {"L", "back to live"},
    {"W", "save the clip, or its loop range (playback)"},
    {"F, F11", "full screen on / off"},
    {"S", "screenshot"},
    {"Esc", "leave full screen; in a window, quit"},
    {"Q", "quit (closing the window does too)"},
};

// Text for --help only. The tokens are matched elsewhere, many of them in execute_command, so a
// change there has to be repeated here by hand.
const char* const token_text =
    "Tablet commands: GET /cmd?c=TOKEN (and &k=KEY with --control-key)\n"
    "  rec  toggle  left  right  live  save\n"
    "  s1 .. s5       speed, as the keys 1 - 5\n"
    "  seekN          go to N ms, e.g. seek60\n"
    "  in  out  whole  reverse  bounce\n"
    "  zoom1  zoom2  zoom4\n"
    "  zoom2atXxY  zoom4atXxY   zoom around X, Y in camera pixels, e.g. zoom2at400x300\n"
    "  autoon  autooff  autosaveon  autosaveoff\n";

// A text as wide as the column or wider still gets two spaces, so it never runs into the next
// column.
std::string padded(const std::string& text, size_t width) {
    return text.size() >= width ? text + "  " : text + std::string(width - text.size(), ' ');
}

}  // namespace

ParsedOptions parse_options(Settings& settings, int argc, const char* const* argv) {
    ParsedOptions result;
    Parse p{settings, result, std::string(), false};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const OptionRow* row = find_row(arg);
        if (row == nullptr) {
            // Only this argument is skipped. The one after it is looked up in its own right, so an
            // unknown "--foo 5" leaves two notes.
            result.notes.push_back(std::string("option ignored: ") + arg);
            continue;
        }
        if (row->value == nullptr) {
            row->apply(p, row->name, nullptr);
            continue;
        }
        // The value, whatever it looks like, is consumed.
        const char* value = i + 1 < argc ? argv[++i] : nullptr;
        // An option name in the value's place is used up as well: "--port --fullscreen" sets the
        // port to 0 with a note, and full screen stays off.
        row->apply(p, row->name, value);
    }
    const double pre = settings.pre_seconds;
    // Has to come after the loop, since --record-seconds may follow --pre-seconds. "--pre-seconds
    // 2 --record-seconds 1.5" ends as 1.5 and is noted as taken as 1.50.
    settings.pre_seconds = std::min(std::max(pre, 0.0), settings.record_seconds);
    if (!p.pre_seconds_given.empty() && (p.pre_seconds_noted || settings.pre_seconds != pre)) {
        note_taken(p, "--pre-seconds", p.pre_seconds_given.c_str(),
                   formatted("%.2f", settings.pre_seconds));
    }
    // Automatic clips keep the moment before the change: 0.2 s unless asked.
    settings.auto_mode.pre_seconds =
        p.pre_seconds_given.empty() ? std::min(0.2, settings.record_seconds) : settings.pre_seconds;
    return result;
}

std::string help_text() {
    std::string text =
        "Usage: slateview [options]\n"
        "Live picture, clip recording and slow-motion playback of the TQ-3 camera at\n"
        "1,000 fps, with a tablet remote over HTTP. An option's value is the next\n"
        "argument; an option given last takes its default; anything else is ignored\n"
        "(the run log names it).\n\n"
        "Options:                    default\n";
    for (const OptionRow& row : option_rows) {
        // Also needed for the line built below, as appending a null pointer to a std::string is
        // undefined.
        if (row.meaning == nullptr) continue;
        const std::string left = std::string(row.name) + (row.value ? std::string(" ") + row.value : "");
        text += "  " + padded(left, 26) + padded(row.default_text, 8) + row.meaning + "\n";
    }
    text += "\nKeys in the window:\n";
    for (const auto& key : key_rows) text += "  " + padded(key[0], 14) + key[1] + "\n";
    text += "\n";
    text += token_text;
    return text;
}
