/*
 * Builds a clip's names by adding endings to its stem, and recognises them by taking the ending
 * off and checking the stem's fixed layout. parse_clip_stem holds that layout; saved_clip_stem and
 * saved_clip_avi_stem rest on it, and clip_stem_newer needs stems that have passed it. The repeat
 * number is written by numbered_name and read back by name_number.
 */
#include "clips/clip_name.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "diag/stamped_file.h"
#include "platform/files.h"

namespace {

const char clip_prefix[] = "clip_";
// sizeof counts the closing zero byte: 6 - 1 = 5.
const size_t prefix_length = sizeof clip_prefix - 1;
const size_t stamp_length = 15;  // YYYYMMDD_HHMMSS
const size_t max_number_digits = 4;

// Indexed by the value of ClipPart, as is temp_endings, so both must keep the enum's order.
const char* const endings[] = {".avi", ".mp4", ".times"};
// ".tmp" before the ending, after it for the times file.
const char* const temp_endings[] = {".tmp.avi", ".tmp.mp4", ".times.tmp"};

bool all_digits(const std::string& text, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        // The cast is needed because isdigit is undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string clip_stem(const std::string& stamp, unsigned number) {
    return numbered_name(clip_prefix + stamp, number);
}

std::string clip_file_name(const std::string& stem, ClipPart part) {
    return stem + endings[static_cast<int>(part)];
}

std::string clip_temp_name(const std::string& stem, ClipPart part) {
    return stem + temp_endings[static_cast<int>(part)];
}

bool clip_temp_file(const std::string& name) {
    return name.compare(0, prefix_length, clip_prefix) == 0 &&
           std::any_of(std::begin(temp_endings), std::end(temp_endings),
                       [&](const char* end) { return ends_with(name, end); });
}

// Cuts four characters without looking at them, so the caller must pass a name that ends in .avi.
std::string clip_stem_of(const std::string& avi_name) {
    return avi_name.substr(0, avi_name.size() - std::char_traits<char>::length(endings[0]));
}

std::string clip_mp4_name(const std::string& avi_name) {
    return clip_file_name(clip_stem_of(avi_name), ClipPart::mp4);
}

std::string clip_times_name(const std::string& avi_name) {
    return clip_file_name(clip_stem_of(avi_name), ClipPart::times);
}

bool parse_clip_stem(const std::string& stem, ClipStem& parts) {
    const size_t at = prefix_length;
    const size_t end = at + stamp_length;
    // The date's digits start at 5, the underscore is at 13, the time starts at 14 and the stamp
    // ends at 20. The length is tested first so that these positions exist. Only the form is
    // checked, and parts stays untouched on false.
    if (stem.size() < end || stem.compare(0, at, clip_prefix) != 0 || !all_digits(stem, at, at + 8) ||
        stem[at + 8] != '_' || !all_digits(stem, at + 9, end)) {
        return false;
    }
    const int number = name_number(stem, end, max_number_digits);
    if (number < 0) return false;
    parts.year = stem.substr(at, 4);
    parts.month = stem.substr(at + 4, 2);
    parts.day = stem.substr(at + 6, 2);
    parts.hour = stem.substr(at + 9, 2);
    parts.minute = stem.substr(at + 11, 2);
    parts.second = stem.substr(at + 13, 2);
    parts.number = number;
    return true;
}

bool saved_clip_stem(const std::string& stem) {
    ClipStem parts;
    return parse_clip_stem(stem, parts);
}

std::string saved_clip_avi_stem(const std::string& name) {
    if (!ends_with(name, endings[static_cast<int>(ClipPart::avi)])) return std::string();
    const std::string stem = clip_stem_of(name);
    return saved_clip_stem(stem) ? stem : std::string();
}

bool clip_stem_newer(const std::string& a, const std::string& b) {
    // The stamps are digits of fixed width, largest unit first, so text order is time order.
    const int stamps = a.compare(prefix_length, stamp_length, b, prefix_length, stamp_length);
    if (stamps != 0) return stamps > 0;
    ClipStem pa, pb;
    parse_clip_stem(a, pa);
    parse_clip_stem(b, pb);
    // Compared as numbers, since as text "_10" would come before "_2". Equal stems give false,
    // which std::sort requires.
    return pa.number > pb.number;
}

std::string clip_path(const std::string& folder, const std::string& name) {
    return folder + path_separator() + name;
}
