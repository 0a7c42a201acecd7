// Files named by the local time of their making, in the logs directory: the
// run log, screenshots, and the stamp of saved clips.
#ifndef DIAG_STAMPED_FILE_H
#define DIAG_STAMPED_FILE_H

#include <functional>
#include <string>

#include "platform/files.h"

// "%04d%02d%02d_%02d%02d%02d" of the current local time.
std::string file_time_stamp();

// A file in the logs directory named PREFIX, the file time stamp and
// EXTENSION ("shot_20240305_140709.png"); when that name is taken, the same
// with "_2", "_3", ... before the extension, so an earlier file is never
// replaced. create makes the file at the path it is given. Returns the path
// made; when create fails for another reason than a taken name, the path it
// failed on, with *created false.
std::string create_stamped_file(const std::string& prefix, const std::string& extension,
                                const std::function<NewFile(const std::string&)>& create,
                                bool* created = nullptr);

#endif
