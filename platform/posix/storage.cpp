/*
 * Answers questions about files with stat calls, folding their errors into plain results such as
 * -1, false or an empty list. Single files and folder listings get their stamps from the same
 * conversion, so stamps from either can be compared.
 */
#include "platform/storage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

namespace {

FileStamp stamp_of(const struct stat& info) {
    FileStamp stamp;
    stamp.exists = true;
    stamp.size = static_cast<uint64_t>(info.st_size);
    // Whole seconds are widened to 64 bits before multiplying: 2 s and 5 ns become 2000000005.
    stamp.modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

}  // namespace

int64_t free_disk_bytes(const std::string& folder) {
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) return -1;
    // f_bavail leaves out the blocks reserved for privileged users, and it counts in units of
    // f_frsize.
    const unsigned long long bytes =
        static_cast<unsigned long long>(info.f_bavail) * static_cast<unsigned long long>(info.f_frsize);
    return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

std::vector<FolderFile> list_folder_files(const std::string& folder) {
    std::vector<FolderFile> files;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return files;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // Flags 0 follow symbolic links: a link to a regular file is listed under the link's name,
        // while a dangling one is skipped, as is a file removed since readdir saw it. Names come
        // in readdir's order, unsorted.
        if (fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
            files.push_back(FolderFile{name, stamp_of(info)});
        }
    }
    closedir(dir);
    return files;
}

std::vector<std::string> list_folder(const std::string& folder) {
    std::vector<std::string> names;
    for (FolderFile& file : list_folder_files(folder)) names.push_back(std::move(file.name));
    return names;
}

FileStamp file_stamp(const std::string& path) {
    struct stat info {};
    // Whatever the reason stat fails, the default stamp with exists false is returned.
    if (stat(path.c_str(), &info) != 0) return FileStamp();
    return stamp_of(info);
}

int64_t file_clock_now_ns() {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool path_exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool rename_no_replace(const std::string& from, const std::string& to) {
    // link() fails with EEXIST instead of replacing, unlike rename().
    if (link(from.c_str(), to.c_str()) != 0) return false;
    // Until this call the file has both names. A hard link cannot cross file systems, so both
    // paths must lie on the same one.
    unlink(from.c_str());
    return true;
}
