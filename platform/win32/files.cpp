#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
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

namespace {

// CREATE_NEW takes the name and creates the file in one step; no sharing
// keeps every other process out while it is open.
HANDLE create_new(const std::string& path, NewFile& result) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        result = NewFile::created;
    } else {
        const DWORD error = GetLastError();
        result = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFile::exists
                                                                              : NewFile::failed;
    }
    return h;
}

}  // namespace

NewFile create_held_text_file(const std::string& path, std::FILE** file) {
    NewFile result;
    HANDLE h = create_new(path, result);
    if (h == INVALID_HANDLE_VALUE) return result;
    // Text mode gives CR LF line ends.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        CloseHandle(h);
        return NewFile::failed;
    }
    std::FILE* stream = _fdopen(fd, "w");
    if (!stream) {
        _close(fd);
        return NewFile::failed;
    }
    *file = stream;
    return NewFile::created;
}

NewFile create_empty_file(const std::string& path) {
    NewFile result;
    HANDLE h = create_new(path, result);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return result;
}

bool remove_file(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }
