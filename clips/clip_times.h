// A saved clip's times file: each frame's time in ms from the request
// (negative before it), one a line, in the order of the clip's frames.
// No state; any thread.
#ifndef CLIPS_CLIP_TIMES_H
#define CLIPS_CLIP_TIMES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// False when the file cannot be written whole.
bool write_clip_times(const std::string& path, const std::vector<int64_t>& times);

// The times of a clip of frames frames; the frames the file does not cover
// (all of them when there is no file) are at their index in ms.
std::vector<int64_t> read_clip_times(const std::string& path, size_t frames);

#endif
