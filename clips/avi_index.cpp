/*
 * Walks the top-level chunks of a RIFF file for the movi list, the picture size and the idx1
 * index, then turns the index's video entries into absolute file positions. read_avi_frame later
 * takes one of those entries and reads its bytes through a stream of its own. The index is filled
 * while parsing goes on, so after a -2 it can hold a size or some frames; its content counts only
 * when the result is 0.
 */
#include "clips/avi_index.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool read_at(std::ifstream& in, uint64_t offset, void* buffer, size_t size) {
    // A short read leaves the stream failed, and a failed stream ignores seekg, so its state is
    // cleared first.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount()) == size;
}

// A video chunk id: two digits of the stream, then "dc" or "db".
bool video_chunk(const unsigned char* id) {
    return (id[2] == 'd' && (id[3] == 'c' || id[3] == 'b'));
}

}  // namespace

int read_avi_index(const std::string& path, AviIndex& index) {
    index = AviIndex();
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    in.seekg(0, std::ios::end);
    const uint64_t file_size = static_cast<uint64_t>(in.tellg());
    index.file_size = file_size;

    unsigned char head[12];
    if (!read_at(in, 0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "AVI ", 4) != 0) {
        return -2;
    }
    uint64_t movi = 0;  // position of the "movi" list type
    uint64_t idx1 = 0, idx1_size = 0;
    uint64_t at = 12;
    // The RIFF size counts from byte 8: a size of 1000 ends at 1008. The file's real size caps it
    // when the file is cut short.
    const uint64_t riff_end = std::min<uint64_t>(file_size, 8ull + le32(head + 4));
    while (at + 8 <= riff_end) {
        unsigned char chunk[12];
        if (!read_at(in, at, chunk, 8)) return -2;
        const uint64_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "LIST", 4) == 0 && size >= 4) {
            if (!read_at(in, at + 8, chunk + 8, 4)) return -2;
            if (std::memcmp(chunk + 8, "movi", 4) == 0) movi = at + 8;
            // 4 bytes of list type, 8 of chunk header and the first 40 of avih, which reach just
            // past the height at 36.
            if (std::memcmp(chunk + 8, "hdrl", 4) == 0 && size >= 4 + 8 + 40) {
                unsigned char avih[8 + 40];
                if (!read_at(in, at + 12, avih, sizeof avih)) return -2;
                if (std::memcmp(avih, "avih", 4) == 0) {
                    index.width = le32(avih + 8 + 32);
                    index.height = le32(avih + 8 + 36);
                }
            }
        } else if (std::memcmp(chunk, "idx1", 4) == 0) {
            idx1 = at + 8;
            idx1_size = size;
        }
        // Chunks start at even positions: one of size 5 takes 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    // Checked before the allocation below, so a damaged idx1 size cannot ask for more memory than
    // the file is long.
    if (movi == 0 || idx1 == 0 || idx1 + idx1_size > file_size) return -2;

    std::vector<unsigned char> entries(static_cast<size_t>(idx1_size));
    if (!entries.empty() && !read_at(in, idx1, entries.data(), entries.size())) return -2;
    // Offsets count from the "movi" type; a few writers count from the
    // file's start instead, which the first entry shows.
    const bool absolute = entries.size() >= 16 && le32(&entries[8]) >= movi;
    for (size_t i = 0; i + 16 <= entries.size(); i += 16) {
        const unsigned char* e = &entries[i];
        if (!video_chunk(e)) continue;
        const uint64_t offset = le32(e + 8);
        const uint32_t size = le32(e + 12);
        // With movi at 2000, a relative offset of 4 gives the chunk header at 2004 and the frame's
        // bytes at 2012.
        const uint64_t header = absolute ? offset : movi + offset;
        AviFrameEntry frame;
        frame.offset = header + 8;
        frame.size = size;
        if (frame.offset + size > file_size) return -2;
        index.frames.push_back(frame);
    }
    return 0;
}

bool read_avi_frame(const std::string& path, const AviFrameEntry& entry, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.resize(entry.size);
    // An empty frame succeeds without a read and leaves bytes empty.
    return entry.size == 0 || read_at(in, entry.offset, bytes.data(), entry.size);
}
