#include "platform/files.h"

#include <share.h>
#include <windows.h>

char path_separator() { return '\\'; }

std::string executable_file_name() {
    char buffer[260] = {0};
    GetModuleFileNameA(nullptr, buffer, 260);
    return std::string(buffer);
}

bool create_directory(const std::string& path) {
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

std::FILE* open_held_text_file(const std::string& path) {
    // Text mode gives CR LF line ends; _SH_DENYRW keeps every other process out.
    return _fsopen(path.c_str(), "w", _SH_DENYRW);
}
