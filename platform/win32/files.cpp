#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <vector>

char path_separator() { return '\\'; }

namespace {

// Read as UTF-16: the narrow call may cut a UTF-8 name at a whole letter
// below its buffer's size and not say so. A cut UTF-16 name fills the
// buffer: it is read again into one twice the size. Then given in the
// narrow code page, UTF-8 under the program's manifest.
std::string module_file_name(HMODULE module) {
    std::vector<wchar_t> wide(MAX_PATH);
    DWORD length = 0;
    for (;;) {
        length = GetModuleFileNameW(module, wide.data(), static_cast<DWORD>(wide.size()));
        if (length == 0) return std::string();
        if (length < wide.size()) break;
        if (wide.size() >= 65536) return std::string();  // beyond any path Windows makes
        wide.resize(wide.size() * 2);
    }
    const int wide_length = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string name(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, &name[0], bytes, nullptr, nullptr);
    return name;
}

}  // namespace

std::string executable_file_name() { return module_file_name(nullptr); }

std::string loaded_library_file_name(const std::string& file_name) {
    HMODULE module = GetModuleHandleA(file_name.c_str());
    return module == nullptr ? std::string() : module_file_name(module);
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
