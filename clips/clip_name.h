// A saved clip's names. Its stem is "clip_" and the file time stamp of the
// save (YYYYMMDD_HHMMSS, local time), numbered by diag's repeat rule when
// another clip of that second exists ("clip_20260102_030405_2"); its files
// are STEM.avi, STEM.mp4 and STEM.times, written first under the temporary
// names STEM.tmp.avi, STEM.tmp.mp4 and STEM.times.tmp. The saver, the
// listing and the routes all name, parse and find clips through here.
// No state; any thread.
#ifndef CLIPS_CLIP_NAME_H
#define CLIPS_CLIP_NAME_H

#include <string>

enum class ClipPart { avi, mp4, times };

// The number-th stem of a stamp: 1 is clip_STAMP, 2 and on clip_STAMP_N.
std::string clip_stem(const std::string& stamp, unsigned number);

// "STEM.avi", "STEM.mp4", "STEM.times".
std::string clip_file_name(const std::string& stem, ClipPart part);

// The part's name while the save writes it.
std::string clip_temp_name(const std::string& stem, ClipPart part);

// True for a name clip_temp_name gives: what a killed save leaves behind.
bool clip_temp_file(const std::string& name);

// "clip_X.avi" -> "clip_X".
std::string clip_stem_of(const std::string& avi_name);

// "clip_X.avi" -> "clip_X.mp4", "clip_X.times".
std::string clip_mp4_name(const std::string& avi_name);
std::string clip_times_name(const std::string& avi_name);

// A stem read back: the stamp's digits as written and the repeat number.
struct ClipStem {
    std::string year, month, day;        // "2026", "01", "02"
    std::string hour, minute, second;    // "03", "04", "05"
    int number = 1;                      // 1 without "_N"
};

// False for anything but clip_YYYYMMDD_HHMMSS[_N] (N 1 to 4 digits).
bool parse_clip_stem(const std::string& stem, ClipStem& parts);

// True for a stem the saver can have given.
bool saved_clip_stem(const std::string& stem);

// The stem of a file name that is a saved clip's AVI; empty for any other.
std::string saved_clip_avi_stem(const std::string& name);

// Newest first: the later stamp, then the higher number. Both saved stems.
bool clip_stem_newer(const std::string& a, const std::string& b);

// folder + separator + name.
std::string clip_path(const std::string& folder, const std::string& name);

#endif
