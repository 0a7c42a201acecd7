// No state; any thread.
#include "diag/stamped_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"

namespace {

// Names tried for one second before giving up; the crash handlers use the
// same limit.
constexpr unsigned max_stamp_number = 1000;

}  // namespace

std::string file_time_stamp() {
    LocalTime t = local_time();
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

std::string numbered_name(const std::string& base, unsigned number) {
    return number > 1 ? base + "_" + std::to_string(number) : base;
}

int name_number(const std::string& name, std::size_t base_length, std::size_t max_digits) {
    if (name.size() < base_length) return -1;
    if (name.size() == base_length) return 1;
    // Cannot wrap, as the name is longer than the base here: "_12" gives 2, and a lone "_" gives
    // 0, which is refused next.
    const std::size_t digits = name.size() - base_length - 1;
    if (name[base_length] != '_' || digits == 0 || digits > max_digits) return -1;
    for (std::size_t i = base_length + 1; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    }
    // Only digits are left to read, and a max_digits of 9 or less keeps the value within int.
    return std::atoi(name.c_str() + base_length + 1);
}

// The create callback must itself refuse a taken name and report it, since no separate check for
// an existing file is made here.
std::string create_stamped_file(const std::string& folder, const std::string& prefix,
                                const std::string& extension,
                                const std::function<NewFile(const std::string&)>& create,
                                bool* created) {
    // One reading of the clock: every number belongs to the same second.
    const std::string base = folder + path_separator() + prefix + file_time_stamp();
    std::string path;
    for (unsigned number = 1; number <= max_stamp_number; ++number) {
        path = numbered_name(base, number) + extension;
        const NewFile result = create(path);
        // Only a taken name leads to the next number. Success and any other failure both end the
        // search, because a different number would not cure, say, a folder that cannot be written.
        if (result == NewFile::exists) continue;
        if (created) *created = result == NewFile::created;
        return path;
    }
    // Every number was taken; path still holds the last name tried, the one with _1000 before its
    // extension.
    if (created) *created = false;
    return path;
}
