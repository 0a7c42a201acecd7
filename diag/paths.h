// Where the running program lies: the folder beside which its libraries and
// its logs folder are.
#ifndef DIAG_PATHS_H
#define DIAG_PATHS_H

#include <string>

// Directory part of the running executable's file name (no trailing separator).
std::string executable_directory();

// Directory part of a full file name: the text before the last '\\' or '/',
// the whole name when it has neither.
std::string directory_of(const std::string& file_name);

// File part of a full file name: the text after the last '\\' or '/', the
// whole name when it has neither.
std::string file_name_of(const std::string& path);

#endif
