// Files and folders: the executable's name, directory creation, the held log file.
#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include <cstdio>
#include <string>

// The platform's path separator ('\\' on Windows, '/' elsewhere).
char path_separator();

// Full file name of the running executable, in the system's narrow encoding;
// empty when it cannot be read. Read into a 260-character buffer.
std::string executable_file_name();

// Creates one directory level with default rights; true when it was created.
bool create_directory(const std::string& path);

// Opens a text file for writing, truncated, held so that no other process can
// open it while it is open. nullptr when it cannot be opened or is held.
std::FILE* open_held_text_file(const std::string& path);

#endif
