/*
 * Serves requests from the listing kept in the catalog while the folder's stamp still matches, and
 * otherwise builds a new one that shares the unchanged clips with the old. current_clips copies
 * the pointer under the mutex, reads the folder without it and takes it again to publish.
 * find_clip starts from that listing, checks the one clip it wants against the disk, and forces a
 * second reading when they differ. Since listings and clips are const once published, a caller can
 * go on using the one it holds after another thread has swapped it.
 */
#include "clips/clip_catalog.h"

#include <algorithm>
#include <map>

#include "clips/clip_times.h"
#include "platform/files.h"

namespace {

bool newer(const std::shared_ptr<const SavedClip>& a, const std::shared_ptr<const SavedClip>& b) {
    return clip_stem_newer(a->stem, b->stem);
}

// With a margin of 2 s, a file changed 3 s before the reading is settled and one changed 1.5 s
// before is not. A negative margin moves the limit past read_at, so fresh files pass. A missing
// file has no change time to doubt.
bool settled_at(const FileStamp& stamp, int64_t read_at, int64_t settle_ns) {
    return !stamp.exists || stamp.modified_ns < read_at - settle_ns;
}

// An unreadable clip is returned as well, with its stamps: read_listing finds it by them next time
// and does not parse the file again.
std::shared_ptr<const SavedClip> read_clip(ClipCatalog& catalog, const std::string& folder,
                                           const std::string& stem, const FileStamp& avi,
                                           const FileStamp& mp4, const FileStamp& times) {
    catalog.clip_readings.fetch_add(1);
    auto clip = std::make_shared<SavedClip>();
    clip->stem = stem;
    clip->avi = avi;
    clip->mp4 = mp4;
    clip->times_file = times;
    clip->readable = read_avi_index(clip_path(folder, clip_file_name(stem, ClipPart::avi)), clip->index) == 0 &&
                     !clip->index.frames.empty();
    if (!clip->readable) return clip;
    // One time per frame, and a readable clip has at least one frame, so front and back exist.
    const std::vector<int64_t> t = clip_times(folder, *clip);
    clip->length_ms = t.back() - t.front() + 1;
    const auto at_request = std::find_if(t.begin(), t.end(), [](int64_t ms) { return ms >= 0; });
    // Times of -2, -1, 0, 1 give a length of 4 ms and mark frame 3. When all times are negative,
    // the mark is the last frame.
    clip->mark_frame = static_cast<uint32_t>(at_request == t.end() ? t.size() : at_request - t.begin() + 1);
    return clip;
}

std::shared_ptr<const ClipListing> empty_listing(const std::string& folder) {
    auto listing = std::make_shared<ClipListing>();
    listing->folder = folder;
    listing->settled = true;
    return listing;
}

std::shared_ptr<const ClipListing> read_listing(ClipCatalog& catalog, const std::string& folder,
                                                const std::shared_ptr<const ClipListing>& old) {
    // Both taken before the folder is read: a change during the reading
    // shows as a newer stamp next time.
    const int64_t read_at = file_clock_now_ns();
    auto listing = std::make_shared<ClipListing>();
    listing->folder = folder;
    listing->folder_stamp = file_stamp(folder);
    catalog.folder_readings.fetch_add(1);
    std::map<std::string, FileStamp> files;
    for (const FolderFile& file : list_folder_files(folder)) files[file.name] = file.stamp;
    std::map<std::string, std::shared_ptr<const SavedClip>> known;
    // Clips are reused only within one folder, as another folder can hold the same stem.
    if (old && old->folder == folder) {
        for (const auto& clip : old->clips) known[clip->stem] = clip;
    }
    // A name not in the folder gives a default stamp, so a companion file that is still missing
    // compares equal to the last reading and the clip can be reused.
    const auto stamp_of = [&](const std::string& name) {
        const auto found = files.find(name);
        return found == files.end() ? FileStamp() : found->second;
    };
    const int64_t margin = catalog.settle_ns;
    // One recent change, in the folder or in any file of a clip, leaves the whole listing
    // unsettled. Files that belong to no saved AVI do not count.
    bool settled = settled_at(listing->folder_stamp, read_at, margin);
    for (const auto& file : files) {
        const std::string stem = saved_clip_avi_stem(file.first);
        if (stem.empty()) continue;
        const FileStamp mp4 = stamp_of(clip_file_name(stem, ClipPart::mp4));
        const FileStamp times = stamp_of(clip_file_name(stem, ClipPart::times));
        settled = settled && settled_at(file.second, read_at, margin) && settled_at(mp4, read_at, margin) &&
                  settled_at(times, read_at, margin);
        const auto was = known.find(stem);
        if (was != known.end() && was->second->avi == file.second && was->second->mp4 == mp4 &&
            was->second->times_file == times) {
            listing->clips.push_back(was->second);
        } else {
            listing->clips.push_back(read_clip(catalog, folder, stem, file.second, mp4, times));
        }
    }
    listing->settled = settled;
    std::sort(listing->clips.begin(), listing->clips.end(), newer);
    return listing;
}

// The next request reads the folder again.
void unsettle(ClipCatalog& catalog, const std::shared_ptr<const ClipListing>& listing) {
    // Other threads may be reading the published listing, so the flag is changed on a copy, which
    // shares the clips.
    auto copy = std::make_shared<ClipListing>(*listing);
    copy->settled = false;
    std::lock_guard<std::mutex> lock(catalog.mutex);
    // If another thread has published a listing since, that one stays.
    if (catalog.listing == listing) catalog.listing = copy;
}

std::shared_ptr<const SavedClip> clip_of(const ClipListing& listing, const std::string& stem) {
    for (const auto& clip : listing.clips) {
        if (clip->stem == stem) return clip;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<const ClipListing> current_clips(ClipCatalog& catalog, const std::string& folder) {
    if (folder.empty()) return empty_listing(folder);
    std::shared_ptr<const ClipListing> old;
    {
        std::lock_guard<std::mutex> lock(catalog.mutex);
        old = catalog.listing;
    }
    // The stamp is asked for last, so the disk is touched only when the kept listing could still
    // serve.
    if (old && old->folder == folder && old->settled && old->folder_stamp == file_stamp(folder)) {
        return old;
    }
    // Two workers may read at once; the later swap wins and a stale one
    // shows as a changed stamp on the next request.
    std::shared_ptr<const ClipListing> listing = read_listing(catalog, folder, old);
    std::lock_guard<std::mutex> lock(catalog.mutex);
    catalog.listing = listing;
    return listing;
}

std::shared_ptr<const SavedClip> find_clip(ClipCatalog& catalog, const std::string& folder,
                                           const std::string& stem) {
    std::shared_ptr<const ClipListing> listing = current_clips(catalog, folder);
    std::shared_ptr<const SavedClip> clip = clip_of(*listing, stem);
    // Overwriting a file in place need not change the folder's stamp, so the AVI's own stamp is
    // compared too. The retry happens once; a deleted AVI drops out of the new listing and gives
    // null.
    if (clip && clip->avi != file_stamp(clip_path(folder, clip_file_name(stem, ClipPart::avi)))) {
        // Written in place, or changed in the folder's last tick.
        unsettle(catalog, listing);
        listing = current_clips(catalog, folder);
        clip = clip_of(*listing, stem);
    }
    return clip && clip->readable ? clip : nullptr;
}

// Reads the times file on each call; the clip itself keeps only the length and mark taken from it.
std::vector<int64_t> clip_times(const std::string& folder, const SavedClip& clip) {
    return read_clip_times(clip_path(folder, clip_file_name(clip.stem, ClipPart::times)),
                           clip.index.frames.size());
}
