/*
 * Finds the saved clips in a folder and keeps the result as a shared listing that is replaced, not
 * changed. current_clips returns the kept listing while it is settled and the folder's stamp is
 * the same; otherwise read_listing reads the folder again, reusing each clip whose file stamps
 * have not changed. find_clip also compares the stamp of the one AVI file asked for and, on a
 * difference, has unsettle force another reading. The catalog's mutex covers only the listing
 * pointer, so files are read without holding it.
 */
#include "web/clip_catalog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/files.h"

namespace {

const size_t stamp_at = 5;      // after "clip_"
const size_t stamp_length = 15;  // YYYYMMDD_HHMMSS

bool all_digits(const std::string& text, size_t from, size_t to) {
    // An empty range fails, so a stem ending in a bare underscore after the stamp is refused.
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The counter after the stamp; none counts as 1.
int stem_counter(const std::string& stem) {
    // The counter begins one past the underscore at this index: clip_20240102_030405_2 has it at
    // 20, and the number read from 21 is 2.
    const size_t end = stamp_at + stamp_length;
    return stem.size() > end ? std::atoi(stem.c_str() + end + 1) : 1;
}

// Sorts the newest first. Stamps have a fixed width, so their text order is their time order;
// counters are compared as numbers, which puts _10 ahead of _2.
bool newer(const std::shared_ptr<const SavedClip>& a, const std::shared_ptr<const SavedClip>& b) {
    const int stamps = a->stem.compare(stamp_at, stamp_length, b->stem, stamp_at, stamp_length);
    if (stamps != 0) return stamps > 0;
    return stem_counter(a->stem) > stem_counter(b->stem);
}

// A file changed shortly before the reading could change again under the same stamp, so it is not
// settled yet. With read_at 1000 and settle_ns 200, a stamp of 799 is settled and 800 is not. An
// absent file counts as settled.
bool settled_at(const FileStamp& stamp, int64_t read_at, int64_t settle_ns) {
    return !stamp.exists || stamp.modified_ns < read_at - settle_ns;
}

std::shared_ptr<const SavedClip> read_clip(ClipCatalog& catalog, const std::string& folder,
                                           const std::string& stem, const FileStamp& avi,
                                           const FileStamp& mp4, const FileStamp& times) {
    catalog.clip_readings.fetch_add(1);
    auto clip = std::make_shared<SavedClip>();
    clip->stem = stem;
    clip->avi = avi;
    clip->mp4 = mp4;
    clip->times_file = times;
    // An unreadable clip still goes into the listing, so it is not read again while its stamps
    // stay the same. The check for frames also keeps front() and back() below off an empty list.
    clip->readable = read_avi_index(clip_path(folder, stem + ".avi"), clip->index) == 0 &&
                     !clip->index.frames.empty();
    if (!clip->readable) return clip;
    const std::vector<int64_t> t = clip_times(folder, *clip);
    // Both ends count: times from -2000 to 3000 give 5001.
    clip->length_ms = t.back() - t.front() + 1;
    const auto at_request = std::find_if(t.begin(), t.end(), [](int64_t ms) { return ms >= 0; });
    // Frames count from 1: times -200, -100, 0, 100 give 3. When no time reaches zero, the last
    // frame is taken.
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
    // Another folder may hold the same stems, so its clips are not reused.
    if (old && old->folder == folder) {
        for (const auto& clip : old->clips) known[clip->stem] = clip;
    }
    const auto stamp_of = [&](const std::string& name) {
        const auto found = files.find(name);
        return found == files.end() ? FileStamp() : found->second;
    };
    const int64_t margin = catalog.settle_ns;
    bool settled = settled_at(listing->folder_stamp, read_at, margin);
    for (const auto& file : files) {
        // The AVI file makes the clip; an .mp4 or .times file alone gives no entry.
        if (!ends_with(file.first, ".avi")) continue;
        const std::string stem = file.first.substr(0, file.first.size() - 4);
        if (!saved_clip_stem(stem)) continue;
        const FileStamp mp4 = stamp_of(stem + ".mp4");
        const FileStamp times = stamp_of(stem + ".times");
        // One unsettled file leaves the whole listing unsettled, because a file written in place
        // need not change the folder's stamp.
        settled = settled && settled_at(file.second, read_at, margin) && settled_at(mp4, read_at, margin) &&
                  settled_at(times, read_at, margin);
        const auto was = known.find(stem);
        // The .times stamp must match too, since length_ms and mark_frame come from that file.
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
    // Other threads may hold the published listing, so a copy is marked instead.
    auto copy = std::make_shared<ClipListing>(*listing);
    copy->settled = false;
    std::lock_guard<std::mutex> lock(catalog.mutex);
    // If another worker has already put in a newer listing, that one stays.
    if (catalog.listing == listing) catalog.listing = copy;
}

std::shared_ptr<const SavedClip> clip_of(const ClipListing& listing, const std::string& stem) {
    for (const auto& clip : listing.clips) {
        if (clip->stem == stem) return clip;
    }
    return nullptr;
}

}  // namespace

bool saved_clip_stem(const std::string& stem) {
    const size_t end = stamp_at + stamp_length;
    // Room for an underscore and up to four digits after the 20 fixed characters: _9999 passes,
    // _10000 does not.
    if (stem.size() < end || stem.size() > end + 5) return false;
    // Only the digits' places are checked, not whether they form a real date. A stem that passes
    // holds no dot or path separator.
    if (stem.compare(0, stamp_at, "clip_") != 0 || !all_digits(stem, stamp_at, stamp_at + 8) ||
        stem[stamp_at + 8] != '_' || !all_digits(stem, stamp_at + 9, end)) {
        return false;
    }
    return stem.size() == end || (stem[end] == '_' && all_digits(stem, end + 1, stem.size()));
}

std::shared_ptr<const ClipListing> current_clips(ClipCatalog& catalog, const std::string& folder) {
    if (folder.empty()) return empty_listing(folder);
    std::shared_ptr<const ClipListing> old;
    {
        std::lock_guard<std::mutex> lock(catalog.mutex);
        old = catalog.listing;
    }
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
    // The path is built only for a stem that matched a listed clip.
    if (clip && clip->avi != file_stamp(clip_path(folder, stem + ".avi"))) {
        // Written in place, or changed in the folder's last tick.
        unsettle(catalog, listing);
        listing = current_clips(catalog, folder);
        clip = clip_of(*listing, stem);
    }
    // Unknown and unreadable clips both come back as null.
    return clip && clip->readable ? clip : nullptr;
}

// Gives exactly one time per frame. Surplus times are ignored, reading stops at the first text
// that is not a number, and missing times are filled with the frame's index: four frames without a
// .times file give 0, 1, 2, 3.
std::vector<int64_t> clip_times(const std::string& folder, const SavedClip& clip) {
    const size_t frames = clip.index.frames.size();
    std::vector<int64_t> times;
    times.reserve(frames);
    std::ifstream in(clip_path(folder, clip.stem + ".times"));
    long long value = 0;
    while (times.size() < frames && in >> value) times.push_back(value);
    while (times.size() < frames) times.push_back(static_cast<int64_t>(times.size()));
    return times;
}

std::string clip_path(const std::string& folder, const std::string& name) {
    return folder + path_separator() + name;
}
