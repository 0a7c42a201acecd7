// The saved clip's pictures made on a pool of threads: each picture decoded
// and conditioned as the window shows it, its time from the request burned
// in, and encoded as a JPEG and as H.264. The pictures come in groups of 30
// (one second of the MP4); each group starts with an IDR picture and is
// encoded by one thread, so that the groups can be encoded side by side.
// The caller takes the pictures in clip order, on its own thread, while the
// pool works on the groups after them.
//
// Threading: encode_clip runs on the calling thread and starts and joins its
// workers. The workers read the ClipCopy (unchanged meanwhile) and share
// only the pool's record, under its mutex: which group is next, each
// group's state and pictures, and how far the caller has taken them.
#ifndef APP_CLIP_PIPELINE_H
#define APP_CLIP_PIPELINE_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/clip_copy.h"
#include "app/clip_encode.h"

struct EncodedPicture {
    std::vector<uint8_t> jpeg;
    H264Picture h264;
};

struct ClipPipelineSettings {
    double gain = 1.5;
    int jpeg_quality = 85;
    int threads = 1;
    int group_pictures = 30;
};

// What a run of encode_clip cost.
struct ClipPipelineCost {
    int threads = 0;           // workers that ran
    double cpu_seconds = 0.0;  // their CPU time, added up
};

// The pool's worker count on a machine with `processors` usable processors:
// all but two, at least one.
int clip_pipeline_threads(unsigned processors);

// Encodes every picture of the copy and hands each, in order, to take(index,
// picture), which may move its contents away and returns 0 to go on.
// Returns 0 when every picture was taken; -1 when an encoder failed (with
// `error` telling which), -2 when `stop` was raised, or take's non-zero result.
int encode_clip(const ClipCopy& copy, const ClipPipelineSettings& settings, const std::atomic<bool>& stop,
                const std::function<int(size_t, EncodedPicture&)>& take, ClipPipelineCost& cost,
                std::string& error);

// The burned-in time text of a picture, e.g. "+12 ms".
std::string clip_time_text(int time_ms);

#endif
