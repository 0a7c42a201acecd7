#include "app/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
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

}  // namespace

void parse_options(Settings& settings, int argc, const char* const* argv) {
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
        if (std::strcmp(arg, "--shutter") == 0) {
            // Stored in 32 unsigned bits: negative whole numbers wrap.
            settings.shutter =
                has_value ? static_cast<uint32_t>(static_cast<uint64_t>(truncate_to_int64(read_number(value))))
                          : 1000u;
        } else if (std::strcmp(arg, "--record-seconds") == 0) {
            settings.record_seconds = has_value ? clamp_record_seconds(read_number(value)) : 1.0;
        } else if (std::strcmp(arg, "--pre-seconds") == 0) {
            settings.pre_seconds = has_value ? read_number(value) : 0.0;
        } else if (std::strcmp(arg, "--port") == 0) {
            settings.port = has_value ? truncate_to_int32(read_number(value)) : 8080;
        } else if (std::strcmp(arg, "--max-viewers") == 0) {
            settings.max_viewers =
                has_value ? std::max(truncate_to_int32(read_number(value)), 0) : 250;
        } else if (std::strcmp(arg, "--run-seconds") == 0) {
            settings.run_seconds = has_value ? read_number(value) : 0.0;
        } else {
            continue;
        }
        ++i;  // the value, whatever it looks like, is consumed
    }
    // Against the final clip length, whichever option came first.
    settings.pre_seconds = std::min(std::max(settings.pre_seconds, 0.0), settings.record_seconds);
}
