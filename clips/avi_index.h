// Reads where each video frame of an AVI file lies, from the file's own
// index, without decoding anything. Any thread; no state.
#ifndef CLIPS_AVI_INDEX_H
#define CLIPS_AVI_INDEX_H

#include <cstdint>
#include <string>
#include <vector>

struct AviFrameEntry {
    uint64_t offset = 0;  // of the frame's first byte in the file
    uint32_t size = 0;
};

struct AviIndex {
    uint64_t file_size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<AviFrameEntry> frames;  // video frames in file order
};

// 0 on success; -1 when the file cannot be opened, -2 when it is not an AVI
// with a usable index (a truncated file, an entry outside the file).
int read_avi_index(const std::string& path, AviIndex& index);

// Reads one frame's bytes; false when the file cannot be read there.
bool read_avi_frame(const std::string& path, const AviFrameEntry& entry, std::vector<uint8_t>& bytes);

#endif
