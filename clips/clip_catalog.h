// The saved clips of the clips folder as last read, kept between requests:
// a request lists the folder only when its stamp changed (a save that
// finishes renames its files into it) and reads a clip's files only when
// their stamps changed, so a damaged clip is read once, not on every
// request. A listing or a clip is never changed once built; a renewal builds
// a new one and swaps it in, reusing the clips that did not change.
//
// A file system's clock ticks coarsely (a few ms, up to 2 s), so a change in
// the same tick as a reading would leave the stamps equal: a reading taken
// less than ClipCatalog::settle_ns after the last change of what it read
// does not count as settled, and the next request reads again.
//
// Threading: the server's answer threads, several at once. ClipCatalog::mutex guards
// the pointer to the current listing, held only to copy or swap it; no file
// is read under it.
#ifndef CLIPS_CLIP_CATALOG_H
#define CLIPS_CLIP_CATALOG_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clips/avi_index.h"
#include "clips/clip_name.h"
#include "platform/storage.h"

// One saved clip: its AVI with the times file and the MP4 beside it.
struct SavedClip {
    std::string stem;       // "clip_20260102_030405" or "clip_20260102_030405_2"
    FileStamp avi;          // as read
    FileStamp mp4;          // exists false: none beside it
    FileStamp times_file;   // exists false: frame k is at k - 1 ms
    bool readable = false;  // false: no usable AVI index (damaged, cut short)
    AviIndex index;
    int64_t length_ms = 0;  // from the first frame's time to past the last one
    uint32_t mark_frame = 1;  // 1 .. frames: the frame at the request (its time 0 or the next)
};

struct ClipListing {
    std::string folder;
    FileStamp folder_stamp;
    bool settled = false;  // false: read again on the next request
    std::vector<std::shared_ptr<const SavedClip>> clips;  // newest first, unreadable ones too
};

struct ClipCatalog {
    // Set before the first request; tests that make every file anew set it
    // below 0, so that what they wrote counts as settled at once.
    int64_t settle_ns = 2000000000;

    std::mutex mutex;  // guards listing (the pointer)
    std::shared_ptr<const ClipListing> listing;
    // How often the folder was listed and a clip's files were read.
    std::atomic<uint64_t> folder_readings{0};
    std::atomic<uint64_t> clip_readings{0};
};

// The clips of folder, renewed first when the folder changed. Never null;
// no clips when folder is empty or cannot be read.
std::shared_ptr<const ClipListing> current_clips(ClipCatalog& catalog, const std::string& folder);

// The readable clip of that stem in folder, its AVI compared with the file
// as it is now and read again when it changed; null when there is none.
std::shared_ptr<const SavedClip> find_clip(ClipCatalog& catalog, const std::string& folder,
                                           const std::string& stem);

// The clip's frame times in ms from the request, one per frame, from its
// times file; frames the file does not cover are at their index in ms.
std::vector<int64_t> clip_times(const std::string& folder, const SavedClip& clip);

#endif
