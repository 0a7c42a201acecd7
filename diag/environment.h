// The environment report: the lines right after the start line that record
// the machine a run took place on.
#ifndef DIAG_ENVIRONMENT_H
#define DIAG_ENVIRONMENT_H

#include <cstddef>
#include <string>

// Logs the OS line, the CPU line, one "DLL:" line per library of the fixed
// table (the file the process loaded, else the one beside the executable;
// OpenCV's version built with when it is not beside it) and one "adapter:"
// line per active IPv4 address. Nothing in it fails the run.
void report_environment();

// "%u.%u.%u.%u" of the file's version, or "?" when it has none.
std::string file_version_text(const std::string& path);

// The longest leading part of a UTF-8 text that fits in max_bytes without
// splitting a character.
std::string fit_utf8(const std::string& text, size_t max_bytes);

#endif
