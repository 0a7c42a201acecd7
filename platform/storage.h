// Saved files: free space of a folder, the names in a folder, what a file is
// now (size and last change, to tell when a cached reading of it is stale),
// and moving a finished file to its final name without ever replacing
// another file (removing one is in files.h).
#ifndef PLATFORM_STORAGE_H
#define PLATFORM_STORAGE_H

#include <cstdint>
#include <string>
#include <vector>

// Bytes the current user may still write in the folder; -1 when unknown.
int64_t free_disk_bytes(const std::string& folder);

// The plain file names in a folder (no "." or ".."); empty when it cannot be read.
std::vector<std::string> list_folder(const std::string& folder);

// A path as it is now. Two stamps of one path that compare equal mean that
// nothing was written to it in between, as far as the file system's clock
// can tell (a folder's changes when a name in it comes or goes).
struct FileStamp {
    bool exists = false;
    uint64_t size = 0;
    int64_t modified_ns = 0;  // last change, ns since 1970 on the file system's clock

    bool operator==(const FileStamp& other) const {
        return exists == other.exists && size == other.size && modified_ns == other.modified_ns;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of a file or folder; exists is false when there is nothing there.
FileStamp file_stamp(const std::string& path);

// Now, on the clock of FileStamp::modified_ns.
int64_t file_clock_now_ns();

struct FolderFile {
    std::string name;
    FileStamp stamp;
};

// The plain files in a folder with their stamps, read in one pass; empty
// when the folder cannot be read.
std::vector<FolderFile> list_folder_files(const std::string& folder);

// True when something exists under the path.
bool path_exists(const std::string& path);

// Gives the file `from` the name `to`; fails (false) when `to` already
// exists, so a finished file never replaces another one.
bool rename_no_replace(const std::string& from, const std::string& to);

#endif
