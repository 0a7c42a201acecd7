#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

char path_separator() { return '/'; }

std::string executable_file_name() {
    char buffer[260] = {0};
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    return std::string(buffer, static_cast<size_t>(n));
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
