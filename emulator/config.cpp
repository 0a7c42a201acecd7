/*
 * Builds an EmuConfig from environment variables. read_config starts with the struct's defaults
 * and asks the supplied lookup for one variable after another; the helpers check the text and
 * store a result only once the whole value has passed. A malformed value therefore costs that
 * variable alone: it is reported and its default stays, while the others are still read.
 */
#include "emulator/config.h"

#include "emulator/codec.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vxcemu {

namespace {

// Indexed by ApiFunction, so the order must match the enum. VXCEMU_FAIL is matched against these
// same strings.
const char* const names[api_function_count] = {
    "VXC_Initialize",         "VXC_DetectDevice2",  "VXC_OpenDevice2",       "VXC_SetResolution",
    "VXC_SetFramerateShutter", "VXC_GetResolution", "VXC_GetQuantization2",  "VXC_GetXferDataSize",
    "VXC_SetRingBufferCount", "VXC_BeginXferData",  "VXC_DecodeDataMultiThread", "VXC_EndXferData",
    "VXC_CloseDevice"};

// Only prints. The fallback is wording for the message, so it has to be kept in step with the
// defaults in EmuConfig by hand.
void report(const char* variable, const char* value, const char* expected, const char* fallback) {
    std::fprintf(stderr, "VXCLIB emulator: %s=\"%s\" is malformed (expected %s); using %s\n", variable, value, expected,
                 fallback);
}

// Whole-string decimal number in [low, high].
bool parse_number(const char* text, long low, long high, long* out) {
    if (!text || !*text) return false;
    // strtol alone would accept leading blanks and a plus sign; this rejects both. A lone "-" gets
    // through here but fails below, because strtol then leaves end at the start of the text.
    for (const char* p = text; *p; ++p)
        if ((*p < '0' || *p > '9') && !(p == text && *p == '-')) return false;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

// Splits at the first 'x'. In "800x600x2" the right part is "600x2", which parse_number refuses,
// so extra fields are not ignored.
bool parse_size(const char* text, uint32_t* w, uint32_t* h) {
    const char* x = std::strchr(text, 'x');
    if (!x) return false;
    const std::string left(text, x);
    long a, b;
    if (!parse_number(left.c_str(), 16, max_frame_dimension, &a) ||
        !parse_number(x + 1, 16, max_frame_dimension, &b))
        return false;
    *w = static_cast<uint32_t>(a);
    *h = static_cast<uint32_t>(b);
    return true;
}

// Collects into a local array and copies it at the end, so one bad item leaves codes untouched. If
// a name appears twice, the later code wins.
bool parse_failures(const char* text, int32_t* codes) {
    int32_t parsed[api_function_count] = {};
    std::string rest(text);
    if (rest.empty()) return false;
    size_t start = 0;
    // The <= matters: after a trailing comma start equals the size, giving one more, empty item,
    // which is rejected for want of a colon. Without such a comma start ends at size + 1 and the
    // loop stops.
    while (start <= rest.size()) {
        size_t comma = rest.find(',', start);
        if (comma == std::string::npos) comma = rest.size();
        const std::string item = rest.substr(start, comma - start);
        const size_t colon = item.find(':');
        if (colon == std::string::npos) return false;
        const std::string name = item.substr(0, colon);
        long code;
        // Zero is refused because in fail_code it means that the call works.
        if (!parse_number(item.c_str() + colon + 1, INT32_MIN, INT32_MAX, &code) || code == 0) return false;
        int found = -1;
        for (int f = 0; f < api_function_count; ++f)
            if (name == names[f]) found = f;
        if (found < 0) return false;
        parsed[found] = static_cast<int32_t>(code);
        start = comma + 1;
    }
    // The size comes from the local array, since codes is only a pointer; it must have room for
    // api_function_count entries.
    std::memcpy(codes, parsed, sizeof(parsed));
    return true;
}

// Seconds, each a plain decimal number from 0 to 1,000,000, comma-separated;
// into first frames (1 ms each), ascending.
bool parse_events(const char* text, std::vector<uint64_t>* frames) {
    std::vector<uint64_t> parsed;
    const std::string rest(text);
    size_t start = 0;
    while (start <= rest.size()) {
        size_t comma = rest.find(',', start);
        if (comma == std::string::npos) comma = rest.size();
        const std::string item = rest.substr(start, comma - start);
        // Letting through only digits and one point keeps signs, exponents, hex and "inf" away
        // from strtod. "5." and ".5" are accepted; an empty text fails here as an empty item.
        if (item.empty() || item.find_first_not_of("0123456789.") != std::string::npos ||
            std::count(item.begin(), item.end(), '.') > 1 || item == ".")
            return false;
        const double seconds = std::strtod(item.c_str(), nullptr);
        if (!(seconds <= 1000000.0)) return false;
        // Rounds rather than truncates, so a product just below a whole number does not land one
        // frame early. 12.5 seconds becomes frame 12500.
        parsed.push_back(static_cast<uint64_t>(std::llround(seconds * 1000.0)));
        start = comma + 1;
    }
    // The list may be given in any order: "12.5,5" yields 5000, 12500. Duplicates are kept.
    std::sort(parsed.begin(), parsed.end());
    *frames = parsed;
    return true;
}

}  // namespace

// f must be below api_function_count, as it indexes the table directly.
const char* api_function_name(ApiFunction f) { return names[f]; }

EmuConfig read_config(const char* (*getenv)(const char* name)) {
    EmuConfig c;
    // Scratch shared by the numeric settings; it holds a value only after parse_number has
    // returned true.
    long v;
    if (const char* s = getenv("VXCEMU_CAMERAS")) {
        // The range check makes the narrowing cast lossless. An unset variable is skipped
        // silently, but one set to an empty text counts as malformed.
        if (parse_number(s, 0, 8, &v))
            c.cameras = static_cast<uint32_t>(v);
        else
            report("VXCEMU_CAMERAS", s, "a number from 0 to 8", "1");
    }
    if (const char* s = getenv("VXCEMU_SIZE")) {
        if (!parse_size(s, &c.width, &c.height)) {
            c.width = 800;
            c.height = 600;
            report("VXCEMU_SIZE", s, "WIDTHxHEIGHT, each from 16 to 65535", "800x600");
        }
    }
    if (const char* s = getenv("VXCEMU_FAIL")) {
        if (!parse_failures(s, c.fail_code)) report("VXCEMU_FAIL", s, "VXC_Name:CODE[,VXC_Name:CODE...] with non-zero codes", "no failures");
    }
    if (const char* s = getenv("VXCEMU_LOSE")) {
        if (parse_number(s, 0, 1000000, &v))
            c.lose_every = static_cast<uint32_t>(v);
        else
            report("VXCEMU_LOSE", s, "a number from 0 to 1000000", "no losses");
    }
    if (const char* s = getenv("VXCEMU_DAMAGE")) {
        if (parse_number(s, 0, 1000000, &v))
            c.damage_every = static_cast<uint32_t>(v);
        else
            report("VXCEMU_DAMAGE", s, "a number from 0 to 1000000", "no damage");
    }
    if (const char* s = getenv("VXCEMU_SEQ_START")) {
        if (parse_number(s, 0, 65535, &v))
            c.sequence_start = static_cast<uint32_t>(v);
        else
            report("VXCEMU_SEQ_START", s, "a number from 0 to 65535", "0");
    }
    if (const char* s = getenv("VXCEMU_STALL")) {
        if (parse_number(s, 0, 1, &v))
            c.stall = v == 1;
        else
            report("VXCEMU_STALL", s, "0 or 1", "0");
    }
    if (const char* s = getenv("VXCEMU_THREADS")) {
        if (parse_number(s, 1, 16, &v))
            c.threads = static_cast<uint32_t>(v);
        else
            report("VXCEMU_THREADS", s, "a number from 1 to 16", "1");
    }
    if (const char* s = getenv("VXCEMU_SCENE")) {
        if (std::strcmp(s, "still") == 0 || std::strcmp(s, "moving") == 0)
            c.still = std::strcmp(s, "still") == 0;
        else
            report("VXCEMU_SCENE", s, "moving or still", "moving");
    }
    if (const char* s = getenv("VXCEMU_EVENTS")) {
        if (!parse_events(s, &c.event_frames))
            report("VXCEMU_EVENTS", s, "seconds from 0 to 1000000, comma-separated (5.0,12.5)", "no events");
    }
    // Both paths are taken as they stand, without a check or report, and copied into the config's
    // own strings.
    if (const char* s = getenv("VXCEMU_TRACE")) c.trace_path = s;
    if (const char* s = getenv("VXCEMU_CLOCK")) c.clock_path = s;
    return c;
}

}  // namespace vxcemu
