// Any thread: the logs directory is set once by init_run_log, before other
// threads start, and only read here.
#include "diag/stamped_file.h"

#include <cstdio>

#include "diag/run_log.h"
#include "platform/clock.h"

namespace {

// Names tried for one second before giving up; the crash handlers use the
// same limit.
constexpr unsigned max_stamp_number = 1000;

// 1 is the plain stamp; 2 and on add "_2", "_3", ...
std::string stamped_file_name(const std::string& prefix, const std::string& stamp, unsigned number,
                              const std::string& extension) {
    std::string name = prefix + stamp;
    if (number > 1) name += "_" + std::to_string(number);
    return name + extension;
}

}  // namespace

std::string file_time_stamp() {
    LocalTime t = local_time();
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

std::string create_stamped_file(const std::string& prefix, const std::string& extension,
                                const std::function<NewFile(const std::string&)>& create,
                                bool* created) {
    // One reading of the clock: every number belongs to the same second.
    const std::string stamp = file_time_stamp();
    const std::string folder = logs_directory() + path_separator();
    std::string path;
    for (unsigned number = 1; number <= max_stamp_number; ++number) {
        path = folder + stamped_file_name(prefix, stamp, number, extension);
        const NewFile result = create(path);
        if (result == NewFile::exists) continue;
        if (created) *created = result == NewFile::created;
        return path;
    }
    if (created) *created = false;
    return path;
}
