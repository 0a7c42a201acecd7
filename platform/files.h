// Files and folders: the executable's name, directory creation, new files
// that never replace an earlier one.
#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include <cstdio>
#include <string>

// The platform's path separator ('\\' on Windows, '/' elsewhere).
char path_separator();

// Full file name of the running executable, of any length, in the system's
// narrow encoding; empty when it cannot be read.
std::string executable_file_name();

// Full file name of a library this process has loaded, found by its file
// name: on Windows the module of that name ("VXCLIB.dll"), on Linux that name
// or one of its versioned names ("libVXCLIB.so" finds libVXCLIB.so.1).
// Empty when none is loaded.
std::string loaded_library_file_name(const std::string& file_name);

// Creates one directory level with default rights; true when it was created.
bool create_directory(const std::string& path);

enum class NewFile { created, exists, failed };

// Creates the file as a new one and opens it for writing in text mode, held
// so that no other process can open it while it is open. An existing file of
// that name is left as it is (NewFile::exists); *file is set only when the
// result is NewFile::created.
NewFile create_held_text_file(const std::string& path, std::FILE** file);

// Creates the file as a new, empty one and closes it again; an existing file
// of that name is left as it is.
NewFile create_empty_file(const std::string& path);

// Removes a file; false when it could not be removed.
bool remove_file(const std::string& path);

#endif
