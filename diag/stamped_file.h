// Files named by the local time of their making: the run log, screenshots,
// and the stamp of saved clips. Two files of the same second tell apart by
// a repeat number, the one rule below for all of them.
#ifndef DIAG_STAMPED_FILE_H
#define DIAG_STAMPED_FILE_H

#include <cstddef>
#include <functional>
#include <string>

#include "platform/files.h"

// "%04d%02d%02d_%02d%02d%02d" of the current local time.
std::string file_time_stamp();

// The number-th name made from base: 1 (or 0) is base itself, 2 and on add
// "_2", "_3", ... ("shot_20240305_140709_2").
std::string numbered_name(const std::string& base, unsigned number);

// The number numbered_name put after the first base_length characters of
// name: 1 when nothing follows them, N for "_N" with 1 to max_digits digits;
// -1 when anything else follows.
int name_number(const std::string& name, std::size_t base_length, std::size_t max_digits);

// A file in folder named PREFIX, the file time stamp and EXTENSION
// ("shot_20240305_140709.png"), numbered as numbered_name when that name is
// taken, so an earlier file is never replaced. create makes the file at the
// path it is given. Returns the path made; when create fails for another
// reason than a taken name, the path it failed on, with *created false.
std::string create_stamped_file(const std::string& folder, const std::string& prefix,
                                const std::string& extension,
                                const std::function<NewFile(const std::string&)>& create,
                                bool* created = nullptr);

#endif
