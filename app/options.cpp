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

// Reads the longest leading decimal number (sign, digits, point, exponent)
// after white space; anything else, "inf", "nan" and hex forms included,
// reads as 0 from where the decimal form stops.
double read_number(const char* text) {
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    const char* end = p;
    if (*p == '+' || *p == '-') ++p;
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    bool any_digit = p > digits;
    if (*p == '.') {
        const char* frac = ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        any_digit = any_digit || p > frac;
    }
    if (!any_digit) return 0.0;
    end = p;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        const char* exp_digits = q;
        while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
        if (q > exp_digits) end = q;
    }
    return std::strtod(std::string(start, end).c_str(), nullptr);
}

// Truncation toward zero that stays defined for values beyond 64 bits.
int64_t truncate_to_int64(double value) {
    if (value >= 9.2e18) return INT64_MAX;
    if (value <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(value);
}

int32_t truncate_to_int32(double value) {
    int64_t whole = truncate_to_int64(value);
    if (whole > INT32_MAX) return INT32_MAX;
    if (whole < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(whole);
}

double clamp_record_seconds(double value) {
    if (value > 5.0) return 5.0;
    if (value < 0.1) return 0.1;
    return value;
}

// A whole number in [low, high], nothing else around it.
bool read_whole(const char* text, long low, long high, long* out) {
    if (*text == '\0') return false;
    for (const char* p = text; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    if (std::strlen(text) > 9) return false;
    const long value = std::strtol(text, nullptr, 10);
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

// Seconds as a plain decimal number in [low, high].
bool read_seconds(const char* text, double low, double high, double* out) {
    if (*text == '\0' || std::strspn(text, "0123456789.") != std::strlen(text)) return false;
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
        if ((comma == std::string::npos) != (i == 3)) return false;
        if (!read_whole(rest.substr(0, comma).c_str(), i < 2 ? 0 : 1, 65535, &v[i])) return false;
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    a.region_x = static_cast<uint32_t>(v[0]);
    a.region_y = static_cast<uint32_t>(v[1]);
    a.region_width = static_cast<uint32_t>(v[2]);
    a.region_height = static_cast<uint32_t>(v[3]);
    return true;
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

void refuse(Settings& settings, const char* option, const char* value, const char* expected,
            const std::string& kept) {
    settings.refused.push_back(std::string("option refused: ") + option + " " + value + " (expected " +
                               expected + "); " + kept);
}

// The hands-free options; true when `arg` is one of them (its value, if it
// takes one, is then consumed by the caller). Without a value (the last
// argument) an option falls back to its default, as the others do.
bool parse_auto_option(Settings& settings, const char* arg, const char* value, bool* takes_value) {
    AutoSettings& a = settings.auto_mode;
    const AutoSettings defaults;
    *takes_value = true;
    long whole = 0;
    double seconds = 0.0;
    if (std::strcmp(arg, "--auto") == 0) {
        a.start_armed = true;
        *takes_value = false;
    } else if (std::strcmp(arg, "--auto-save") == 0) {
        a.save = true;
        *takes_value = false;
    } else if (std::strcmp(arg, "--trigger-region") == 0) {
        AutoSettings region = defaults;
        if (value && !read_region(value, region))
            refuse(settings, arg, value, "X,Y,W,H in camera pixels, W and H at least 1",
                   a.region_width == 0 ? "the whole picture is watched"
                                       : "the region stays " + std::to_string(a.region_x) + "," +
                                             std::to_string(a.region_y) + "," + std::to_string(a.region_width) +
                                             "," + std::to_string(a.region_height));
        if (!value || region.region_width > 0) {
            a.region_x = region.region_x;
            a.region_y = region.region_y;
            a.region_width = region.region_width;
            a.region_height = region.region_height;
        }
    } else if (std::strcmp(arg, "--trigger-level") == 0) {
        if (!value || read_whole(value, 1, 100, &whole))
            a.level = value ? static_cast<int>(whole) : defaults.level;
        else
            refuse(settings, arg, value, "a whole number from 1 to 100", "the level stays " + std::to_string(a.level));
    } else if (std::strcmp(arg, "--replay-speed") == 0) {
        if (!value || read_whole(value, 1, 5, &whole))
            a.replay_speed = value ? static_cast<int>(whole) : defaults.replay_speed;
        else
            refuse(settings, arg, value, "1 to 5, as the speed keys", "the replay speed stays " + std::to_string(a.replay_speed));
    } else if (std::strcmp(arg, "--replays") == 0) {
        if (!value || read_whole(value, 0, 100, &whole))
            a.replays = value ? static_cast<int>(whole) : defaults.replays;
        else
            refuse(settings, arg, value, "a whole number from 0 to 100", "replays stay " + std::to_string(a.replays));
    } else if (std::strcmp(arg, "--rearm-seconds") == 0) {
        if (!value || read_seconds(value, 0.0, 60.0, &seconds))
            a.rearm_seconds = value ? seconds : defaults.rearm_seconds;
        else
            refuse(settings, arg, value, "seconds from 0 to 60", "re-arming stays after " + seconds_text(a.rearm_seconds) + " s");
    } else {
        return false;
    }
    return true;
}

}  // namespace

void parse_options(Settings& settings, int argc, const char* const* argv) {
    bool pre_seconds_given = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool has_value = i + 1 < argc;
        const char* value = has_value ? argv[i + 1] : nullptr;
        if (std::strcmp(arg, "--fullscreen") == 0) {
            settings.fullscreen = true;
            continue;
        }
        if (std::strcmp(arg, "--control-key") == 0) {
            settings.control_key = true;
            continue;
        }
        bool takes_value = false;
        if (parse_auto_option(settings, arg, value, &takes_value)) {
            if (takes_value && has_value) ++i;
            continue;
        }
        if (std::strcmp(arg, "--shutter") == 0) {
            // Stored in 32 unsigned bits: negative whole numbers wrap.
            settings.shutter =
                has_value ? static_cast<uint32_t>(static_cast<uint64_t>(truncate_to_int64(read_number(value))))
                          : 1000u;
        } else if (std::strcmp(arg, "--record-seconds") == 0) {
            settings.record_seconds = has_value ? clamp_record_seconds(read_number(value)) : 1.0;
        } else if (std::strcmp(arg, "--pre-seconds") == 0) {
            settings.pre_seconds = has_value ? read_number(value) : 0.0;
            pre_seconds_given = has_value;
        } else if (std::strcmp(arg, "--port") == 0) {
            settings.port = has_value ? truncate_to_int32(read_number(value)) : 8080;
        } else if (std::strcmp(arg, "--run-seconds") == 0) {
            settings.run_seconds = has_value ? read_number(value) : 0.0;
        } else {
            continue;
        }
        ++i;  // the value, whatever it looks like, is consumed
    }
    // Against the final clip length, whichever option came first.
    settings.pre_seconds = std::min(std::max(settings.pre_seconds, 0.0), settings.record_seconds);
    // Automatic clips keep the moment before the change: 0.2 s unless asked.
    settings.auto_mode.pre_seconds =
        pre_seconds_given ? settings.pre_seconds : std::min(0.2, settings.record_seconds);
}
