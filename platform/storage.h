// Saved files: free space of a folder, the names in a folder, and moving a
// finished file to its final name without ever replacing another file
// (removing one is in files.h).
#ifndef PLATFORM_STORAGE_H
#define PLATFORM_STORAGE_H

#include <cstdint>
#include <string>
#include <vector>

// Bytes the current user may still write in the folder; -1 when unknown.
int64_t free_disk_bytes(const std::string& folder);

// The plain file names in a folder (no "." or ".."); empty when it cannot be read.
std::vector<std::string> list_folder(const std::string& folder);

// True when something exists under the path.
bool path_exists(const std::string& path);

// Gives the file `from` the name `to`; fails (false) when `to` already
// exists, so a finished file never replaces another one.
bool rename_no_replace(const std::string& from, const std::string& to);

#endif
