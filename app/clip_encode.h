// Encoding the saved clip's pictures: each 8-bit grey picture as a grey JPEG
// (libjpeg-turbo's TurboJPEG) for the AVI, and as an H.264 picture
// (OpenH264: Constrained Baseline, yuv420p, limited range) for the MP4.
//
// Threading: a ClipEncoder belongs to one thread at a time; any number of
// them work side by side.
#ifndef APP_CLIP_ENCODE_H
#define APP_CLIP_ENCODE_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

class ISVCEncoder;

// The MP4's picture: even sides, small enough for the level that every
// phone decodes, and that level (H.264 level_idc: 31 is level 3.1).
struct ClipVideoShape {
    int width = 0;
    int height = 0;
    int level_idc = 0;
};

// The shape for a camera picture of width x height at 30 pictures a second.
ClipVideoShape clip_video_shape(int width, int height);

// One encoded H.264 picture, in Annex B form (start codes).
struct H264Picture {
    std::vector<uint8_t> parameter_sets;  // the SPS and PPS NAL units (IDR pictures only)
    std::vector<uint8_t> picture;         // the picture's own NAL units
    bool idr = false;
};

struct ClipEncoder {
    void* jpeg = nullptr;  // the TurboJPEG handle
    ISVCEncoder* h264 = nullptr;
    ClipVideoShape shape;
    cv::Mat video_luma;  // the picture as the MP4 has it: shape size, limited range
    std::vector<uint8_t> chroma;  // the neutral chroma planes, shared by both
    std::vector<uint8_t> jpeg_buffer;

    ClipEncoder() = default;
    ClipEncoder(const ClipEncoder&) = delete;
    ClipEncoder& operator=(const ClipEncoder&) = delete;
    ~ClipEncoder();  // close_clip_encoder
};

// 0 when both encoders are ready; -1 when the JPEG encoder, -2 when the
// H.264 encoder could not be made.
int open_clip_encoder(ClipEncoder& encoder, const ClipVideoShape& shape);

void close_clip_encoder(ClipEncoder& encoder);

// The picture as a grey JPEG at the given quality; false on failure.
bool encode_clip_jpeg(ClipEncoder& encoder, const cv::Mat& grey, int quality, std::vector<uint8_t>& out);

// The picture as the next H.264 picture; `idr` starts a new group that
// depends on no earlier picture. False on failure.
bool encode_clip_h264(ClipEncoder& encoder, const cv::Mat& grey, bool idr, H264Picture& out);

#endif
