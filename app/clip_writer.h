// Writing the saved clip's two files with libavformat: the Motion-JPEG AVI
// (its idx1 index is what the frame route reads) and the H.264 MP4 with its
// index (moov) before the data, so that a phone starts playing before the
// whole file has come. Both at 30 pictures a second, one picture after the
// other.
//
// Threading: a ClipFileWriter belongs to one thread at a time.
#ifndef APP_CLIP_WRITER_H
#define APP_CLIP_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVStream;

enum class ClipFileKind { avi_mjpeg, mp4_h264 };

struct ClipFileWriter {
    AVFormatContext* context = nullptr;
    AVStream* stream = nullptr;
    int64_t pictures = 0;  // written so far

    ClipFileWriter() = default;
    ClipFileWriter(const ClipFileWriter&) = delete;
    ClipFileWriter& operator=(const ClipFileWriter&) = delete;
    ~ClipFileWriter();  // abandon_clip_file
};

// Creates the file (replacing one of that name: the saver's temporary names
// are its own) and writes its header. `parameter_sets` are the H.264 SPS and
// PPS (Annex B) for the MP4, empty for the AVI. 0 or a negative error code.
int open_clip_file(ClipFileWriter& writer, ClipFileKind kind, const std::string& path, int width,
                   int height, const std::vector<uint8_t>& parameter_sets);

// Appends the next picture (a JPEG, or one H.264 picture in Annex B form).
int write_clip_picture(ClipFileWriter& writer, const std::vector<uint8_t>& data, bool key);

// Writes the index, moves it to the front in the MP4, closes the file; 0
// only when all of it reached the disk.
int finish_clip_file(ClipFileWriter& writer);

// Closes the file without completing it (the caller removes it).
void abandon_clip_file(ClipFileWriter& writer);

// The text of an error code of these calls, e.g. "No space left on device".
std::string clip_file_error_text(int code);

#endif
