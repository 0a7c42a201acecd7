// No shared state: every handle and buffer lives in its ClipEncoder.
#include "app/clip_encode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>
#include <wels/codec_api.h>

namespace {

const float clip_fps = 30.0f;
// Fixed quantiser, no rate control: every picture alike, none skipped.
const int h264_qp = 26;

struct LevelLimit {
    int level_idc;
    int max_frame_mbs;       // macroblocks a picture
    int max_mbs_per_second;  // macroblocks a second
};

// H.264's levels up to 4.0, which every phone of the last ten years decodes.
const LevelLimit levels[] = {
    {10, 99, 1485},     {11, 396, 3000},     {12, 396, 6000},     {13, 396, 11880},
    {20, 396, 11880},   {21, 792, 19800},    {22, 1620, 20250},   {30, 1620, 40500},
    {31, 3600, 108000}, {32, 5120, 216000},  {40, 8192, 245760},
};

int macroblocks(int pixels) { return (pixels + 15) / 16; }

// The first level that holds the picture (each side at most sqrt(8 x the
// frame limit) macroblocks); 0 for none.
int level_for(int width, int height) {
    const int w = macroblocks(width), h = macroblocks(height);
    for (const LevelLimit& l : levels) {
        const double side = std::sqrt(8.0 * l.max_frame_mbs);
        if (w * h <= l.max_frame_mbs && w * h * clip_fps <= l.max_mbs_per_second && w <= side && h <= side) {
            return l.level_idc;
        }
    }
    return 0;
}

int even_at_least_two(double pixels) {
    return std::max(2, static_cast<int>(pixels / 2.0) * 2);
}

// The picture as the MP4 has it: the shape's size, luma in 16 .. 235 (the
// range every player assumes).
void to_video_luma(const cv::Mat& grey, const ClipVideoShape& shape, cv::Mat& out) {
    cv::Mat sized;
    if (grey.cols == shape.width && grey.rows == shape.height) {
        sized = grey;
    } else if (grey.cols <= shape.width && grey.rows <= shape.height) {
        // An odd side gets its last line once more.
        cv::copyMakeBorder(grey, sized, 0, shape.height - grey.rows, 0, shape.width - grey.cols,
                           cv::BORDER_REPLICATE);
    } else {
        cv::resize(grey, sized, cv::Size(shape.width, shape.height), 0, 0, cv::INTER_AREA);
    }
    sized.convertTo(out, CV_8U, 219.0 / 255.0, 16.0);
}

// The NAL units of one layer, each behind its start code, into parameter
// sets (SPS 7, PPS 8) and the picture's own.
void split_nal_units(const SLayerBSInfo& layer, H264Picture& out) {
    const uint8_t* at = layer.pBsBuf;
    for (int i = 0; i < layer.iNalCount; ++i) {
        const int length = layer.pNalLengthInByte[i];
        int header = 0;
        while (header < length && at[header] == 0) ++header;
        const int type = header + 1 < length ? at[header + 1] & 0x1f : 0;
        std::vector<uint8_t>& into = type == 7 || type == 8 ? out.parameter_sets : out.picture;
        into.insert(into.end(), at, at + length);
        at += length;
    }
}

}  // namespace

ClipVideoShape clip_video_shape(int width, int height) {
    ClipVideoShape shape;
    double scale = 1.0;
    for (;;) {
        shape.width = even_at_least_two(std::ceil(width * scale / 2.0) * 2.0);
        shape.height = even_at_least_two(std::ceil(height * scale / 2.0) * 2.0);
        shape.level_idc = level_for(shape.width, shape.height);
        if (shape.level_idc != 0) return shape;
        // Too large for the level every phone decodes: smaller, same aspect.
        scale *= 0.95;
    }
}

ClipEncoder::~ClipEncoder() { close_clip_encoder(*this); }

int open_clip_encoder(ClipEncoder& encoder, const ClipVideoShape& shape) {
    close_clip_encoder(encoder);
    encoder.shape = shape;
    encoder.jpeg = tjInitCompress();
    if (!encoder.jpeg) return -1;

    if (WelsCreateSVCEncoder(&encoder.h264) != 0 || !encoder.h264) {
        encoder.h264 = nullptr;
        return -2;
    }
    int quiet = WELS_LOG_QUIET;
    encoder.h264->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    SEncParamExt p;
    encoder.h264->GetDefaultParams(&p);
    p.iUsageType = CAMERA_VIDEO_REAL_TIME;
    p.iComplexityMode = LOW_COMPLEXITY;  // the fastest; at a fixed quantiser barely larger
    p.iPicWidth = shape.width;
    p.iPicHeight = shape.height;
    p.fMaxFrameRate = clip_fps;
    p.iRCMode = RC_OFF_MODE;
    p.iTargetBitrate = 5000000;  // unused without rate control, but checked
    p.iMinQp = p.iMaxQp = h264_qp;
    p.bEnableFrameSkip = false;
    p.iSpatialLayerNum = 1;
    p.iTemporalLayerNum = 1;
    p.uiIntraPeriod = 0;  // new groups only where asked for
    p.iNumRefFrame = 1;
    // Every encoder writes the same SPS and PPS, so one of them describes
    // groups that different encoders made.
    p.eSpsPpsIdStrategy = CONSTANT_ID;
    p.bPrefixNalAddingCtrl = false;
    p.bEnableSSEI = false;
    p.iEntropyCodingModeFlag = 0;  // CAVLC: Constrained Baseline
    p.iMultipleThreadIdc = 1;      // the saver runs several encoders instead
    p.bEnableSceneChangeDetect = false;
    p.bEnableBackgroundDetection = false;
    p.bEnableAdaptiveQuant = false;
    p.bEnableDenoise = false;
    p.bEnableLongTermReference = false;
    SSpatialLayerConfig& layer = p.sSpatialLayers[0];
    layer.iVideoWidth = shape.width;
    layer.iVideoHeight = shape.height;
    layer.fFrameRate = clip_fps;
    layer.iSpatialBitrate = p.iTargetBitrate;
    layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    layer.iDLayerQp = h264_qp;
    layer.uiProfileIdc = PRO_BASELINE;
    layer.uiLevelIdc = static_cast<ELevelIdc>(shape.level_idc);
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    if (encoder.h264->InitializeExt(&p) != cmResultSuccess) {
        WelsDestroySVCEncoder(encoder.h264);
        encoder.h264 = nullptr;
        return -2;
    }
    int format = videoFormatI420;
    encoder.h264->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    encoder.chroma.assign(static_cast<size_t>(shape.width / 2) * (shape.height / 2), 128);
    return 0;
}

void close_clip_encoder(ClipEncoder& encoder) {
    if (encoder.jpeg) tjDestroy(encoder.jpeg);
    encoder.jpeg = nullptr;
    if (encoder.h264) {
        encoder.h264->Uninitialize();
        WelsDestroySVCEncoder(encoder.h264);
    }
    encoder.h264 = nullptr;
}

bool encode_clip_jpeg(ClipEncoder& encoder, const cv::Mat& grey, int quality, std::vector<uint8_t>& out) {
    if (!encoder.jpeg || grey.type() != CV_8UC1 || grey.empty()) return false;
    const unsigned long capacity = tjBufSize(grey.cols, grey.rows, TJSAMP_GRAY);
    if (encoder.jpeg_buffer.size() < capacity) encoder.jpeg_buffer.resize(capacity);
    unsigned char* buffer = encoder.jpeg_buffer.data();
    unsigned long size = capacity;
    // Into the buffer of tjBufSize, which always suffices: never reallocated.
    if (tjCompress2(encoder.jpeg, grey.data, grey.cols, static_cast<int>(grey.step), grey.rows, TJPF_GRAY,
                    &buffer, &size, TJSAMP_GRAY, quality, TJFLAG_NOREALLOC) != 0) {
        return false;
    }
    out.assign(buffer, buffer + size);
    return true;
}

bool encode_clip_h264(ClipEncoder& encoder, const cv::Mat& grey, bool idr, H264Picture& out) {
    out = H264Picture();
    if (!encoder.h264 || grey.type() != CV_8UC1 || grey.empty()) return false;
    to_video_luma(grey, encoder.shape, encoder.video_luma);
    if (idr && encoder.h264->ForceIntraFrame(true) != 0) return false;

    SSourcePicture source;
    std::memset(&source, 0, sizeof source);
    source.iColorFormat = videoFormatI420;
    source.iPicWidth = encoder.shape.width;
    source.iPicHeight = encoder.shape.height;
    source.iStride[0] = static_cast<int>(encoder.video_luma.step);
    source.iStride[1] = source.iStride[2] = encoder.shape.width / 2;
    source.pData[0] = encoder.video_luma.data;
    source.pData[1] = source.pData[2] = encoder.chroma.data();
    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    if (encoder.h264->EncodeFrame(&source, &info) != cmResultSuccess) return false;
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) return false;
    for (int i = 0; i < info.iLayerNum; ++i) split_nal_units(info.sLayerInfo[i], out);
    out.idr = info.eFrameType == videoFrameTypeIDR;
    return !out.picture.empty() && (!idr || out.idr);
}
