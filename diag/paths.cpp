/*
 * Cuts paths as plain text at the last slash of either kind, without looking at the disk; the
 * program's folder is its executable's path cut this way.
 */
#include "diag/paths.h"

#include "platform/files.h"

std::string directory_of(const std::string& file_name) {
    size_t cut = file_name.find_last_of("\\/");
    if (cut == std::string::npos) return file_name;
    return file_name.substr(0, cut);
}

std::string file_name_of(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string executable_directory() { return directory_of(executable_file_name()); }
