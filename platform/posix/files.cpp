#include "platform/files.h"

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

std::FILE* open_held_text_file(const std::string& path) {
    // Open without truncating, and truncate only once the exclusive lock is
    // ours: a second run in the same second must not empty a running run's log.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "w");
    if (!file) close(fd);
    return file;
}
