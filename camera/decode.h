// Decoding and conditioning of compressed frames into the processed picture.
// Main thread only.
#ifndef CAMERA_DECODE_H
#define CAMERA_DECODE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "camera/record_store.h"

struct CameraState;

// Failed live decodes not yet reported, reported at most once a second.
struct DecodeFailures {
    long unreported = 0;
    int32_t last_code = 0;
    double last_report = -1.0e300;  // monotonic seconds of the last line
};

struct DecodeBuffers {
    cv::Mat grey_picture;  // max(height,1) rows x max(stride,4) columns
    cv::Mat grey_view;     // width x height view into grey_picture
    std::vector<uint8_t> compressed_copy;
    cv::Mat processed_picture;  // empty until the first decode
    uint64_t last_live_counter = 0;
    FrameTag last_live_tag;  // the frame last decoded live (for the motion trigger)
    double last_live_decode = 0.0;
    double next_live_decode = 0.0;  // slot of the 1/60 s grid
    DecodeFailures live_failures;
};

void init_decode_buffers(DecodeBuffers& buffers, const CameraState& camera);

// The newest frame into processed_picture, decoded and conditioned: only
// when camera.ok, at most every 1/60 s and only a frame not decoded yet.
void decode_live_frame(CameraState& camera, DecodeBuffers& buffers, double now, double gain);

// Frame i of a frozen clip into processed_picture, decoded and conditioned (playback).
void decode_clip_frame(const CameraState& camera, DecodeBuffers& buffers, const FrozenClip& clip,
                       uint64_t i, double gain);

// grey_view conditioned into processed_picture.
void condition_picture(DecodeBuffers& buffers, double gain);

// Decodes one compressed frame into grey (resized to height x stride when it
// is not) and conditions it into out, a width x height picture. For threads
// other than the main one: nothing here touches the CameraState.
void decode_and_condition(const uint8_t* bytes, uint32_t width, uint32_t height, uint32_t stride,
                          const uint8_t* quant_table, double gain, cv::Mat& grey, cv::Mat& out);

#endif
