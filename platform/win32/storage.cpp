/*
 * Answers questions about files and free space, and renames without replacing. Sizes and times
 * from folder searches and single-file queries both pass through stamp_of, so stamps of the same
 * file from either route can be compared. The current time uses the same conversion and epoch as
 * the stamps.
 */
#include "platform/storage.h"

#include <windows.h>

namespace {

// FILETIME counts 100 ns from 1601; the stamps count ns from 1970.
int64_t ns_since_1970(const FILETIME& time) {
    const uint64_t ticks = static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    // Made signed before the subtraction, so a time before 1970 comes out negative rather than
    // huge. 10000000 ticks past the offset give 1000000000 ns, one second.
    return (static_cast<int64_t>(ticks) - 116444736000000000LL) * 100;
}

FileStamp stamp_of(DWORD size_high, DWORD size_low, const FILETIME& written) {
    FileStamp stamp;
    stamp.exists = true;
    // The high half matters from 4 GiB on: high 1 and low 0 make 4294967296 bytes.
    stamp.size = static_cast<uint64_t>(size_high) << 32 | size_low;
    stamp.modified_ns = ns_since_1970(written);
    return stamp;
}

}  // namespace

int64_t free_disk_bytes(const std::string& folder) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)) return -1;
    // Capped so that a huge value cannot turn negative and look like the -1 of a failed query.
    return available.QuadPart > static_cast<ULONGLONG>(INT64_MAX) ? INT64_MAX
                                                                  : static_cast<int64_t>(available.QuadPart);
}

std::vector<FolderFile> list_folder_files(const std::string& folder) {
    std::vector<FolderFile> files;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    // A folder that cannot be searched gives the same empty list as one without files.
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        // Also drops the "." and ".." entries, which are directories.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        files.push_back(FolderFile{found.cFileName, stamp_of(found.nFileSizeHigh, found.nFileSizeLow,
                                                             found.ftLastWriteTime)});
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

std::vector<std::string> list_folder(const std::string& folder) {
    std::vector<std::string> names;
    for (FolderFile& file : list_folder_files(folder)) names.push_back(std::move(file.name));
    return names;
}

FileStamp file_stamp(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info)) return FileStamp();
    return stamp_of(info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime);
}

int64_t file_clock_now_ns() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return ns_since_1970(now);
}

bool path_exists(const std::string& path) {
    // True for folders as well as files.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool rename_no_replace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    return MoveFileExA(from.c_str(), to.c_str(), 0) != 0;
}
