#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

char path_separator() { return '/'; }

std::string executable_file_name() {
    // readlink says nothing of a name it cut: a name that fills the buffer
    // may have been cut, so it is read again into one twice the size.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0) return std::string();
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

struct LibrarySearch {
    const std::string* file_name;
    std::string found;
};

int look_at_library(dl_phdr_info* info, size_t, void* data) {
    LibrarySearch& search = *static_cast<LibrarySearch*>(data);
    const std::string path = info->dlpi_name ? info->dlpi_name : "";
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string& wanted = *search.file_name;
    if (name == wanted || name.compare(0, wanted.size() + 1, wanted + ".") == 0) {
        search.found = path;
        return 1;
    }
    return 0;
}

}  // namespace

std::string loaded_library_file_name(const std::string& file_name) {
    LibrarySearch search{&file_name, std::string()};
    dl_iterate_phdr(look_at_library, &search);
    return search.found;
}

bool create_directory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

namespace {

// O_EXCL makes taking the name and creating the file one step, so two
// processes in the same second can never both get the same name.
int create_new(const std::string& path, NewFile& result) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    result = fd >= 0 ? NewFile::created : errno == EEXIST ? NewFile::exists : NewFile::failed;
    return fd;
}

}  // namespace

NewFile create_held_text_file(const std::string& path, std::FILE** file) {
    NewFile result;
    int fd = create_new(path, result);
    if (fd < 0) return result;
    // Held like the Windows file (no sharing): other processes that ask for
    // the lock are turned away while the run writes.
    flock(fd, LOCK_EX | LOCK_NB);
    std::FILE* stream = fdopen(fd, "w");
    if (!stream) {
        close(fd);
        return NewFile::failed;
    }
    *file = stream;
    return NewFile::created;
}

NewFile create_empty_file(const std::string& path) {
    NewFile result;
    int fd = create_new(path, result);
    if (fd >= 0) close(fd);
    return result;
}

bool remove_file(const std::string& path) { return unlink(path.c_str()) == 0; }
