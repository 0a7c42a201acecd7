// Decoding and conditioning on the main thread; decode_and_condition alone
// also runs on the clip saver's thread, on its own buffers and without the
// CameraState. The newest frame is copied out of the record store before it
// is decoded, so the callback is never kept waiting by a decode; playback
// decodes a frozen clip's frames in place.
#include "camera/decode.h"

#include <algorithm>

#include "camera/camera.h"
#include "common/vxclib.h"
#include "diag/run_log.h"
#include "platform/clock.h"

namespace {

const double live_interval = 1.0 / 60.0;
const uint32_t decoder_threads = 4;

// One decoded line per matrix row: the line length is the stride, which is
// also the row length of grey_picture. A bad frame shows whatever the
// decoder left; the code is returned for counting.
int32_t decode_into_grey(const CameraState& camera, DecodeBuffers& buffers, const uint8_t* bytes) {
    return VXC_DecodeDataMultiThread(buffers.grey_picture.data, 0, 0, camera.width, camera.height,
                                     camera.stride, bytes, camera.quant_table, decoder_threads);
}

// 1.5 x (input - 12), rounded and saturated: lifts the dark picture that a
// 1/1000 s exposure gives, with black below 12.
void condition_into(const cv::Mat& grey, double gain, cv::Mat& out) {
    grey.convertTo(out, -1, gain, -12.0 * gain);
}

// A failing decoder fails at every frame: one line a second at most, with
// the latest code and how many failed since the line before.
void note_live_decode(DecodeFailures& f, int32_t code, double now) {
    if (code != 0) {
        f.unreported += 1;
        f.last_code = code;
    }
    if (f.unreported == 0 || now - f.last_report < 1.0) return;
    log_line("TQ-3 decode failed: %d (%ld times)", f.last_code, f.unreported);
    f.unreported = 0;
    f.last_report = now;
}

}  // namespace

void init_decode_buffers(DecodeBuffers& buffers, const CameraState& camera) {
    const int rows = static_cast<int>(std::max<uint32_t>(camera.height, 1));
    const int columns = static_cast<int>(std::max<uint32_t>(camera.stride, 4));
    buffers.grey_picture = cv::Mat(rows, columns, CV_8UC1, cv::Scalar(0));
    const int view_columns = camera.width == 0 ? 1 : static_cast<int>(camera.width);
    const int view_rows = camera.height == 0 ? 1 : static_cast<int>(camera.height);
    buffers.grey_view = buffers.grey_picture(cv::Rect(0, 0, view_columns, view_rows));
    buffers.compressed_copy.assign(camera.transfer_size, 0);
    buffers.processed_picture.release();
    buffers.last_live_counter = 0;
    buffers.last_live_decode = 0.0;
    buffers.next_live_decode = 0.0;
    buffers.live_failures = DecodeFailures{};
}

void decode_live_frame(CameraState& camera, DecodeBuffers& buffers, double now, double gain) {
    if (!camera.ok) return;
    if (now < buffers.next_live_decode) return;
    if (!copy_newest_frame(*camera.store, buffers.last_live_counter, buffers.compressed_copy,
                           &buffers.last_live_tag))
        return;
    const int32_t code = decode_into_grey(camera, buffers, buffers.compressed_copy.data());
    note_live_decode(buffers.live_failures, code, now);
    buffers.last_live_decode = now;
    advance_cadence(buffers.next_live_decode, now, live_interval);
    condition_picture(buffers, gain);
}

void decode_clip_frame(const CameraState& camera, DecodeBuffers& buffers, const FrozenClip& clip,
                       uint64_t i, double gain) {
    decode_into_grey(camera, buffers, frozen_frame(clip, i).data);
    condition_picture(buffers, gain);
}

void decode_and_condition(const uint8_t* bytes, uint32_t width, uint32_t height, uint32_t stride,
                          const uint8_t* quant_table, double gain, cv::Mat& grey, cv::Mat& out) {
    const int rows = static_cast<int>(std::max<uint32_t>(height, 1));
    const int columns = static_cast<int>(std::max<uint32_t>(stride, 4));
    if (grey.rows != rows || grey.cols != columns || grey.type() != CV_8UC1) {
        grey = cv::Mat(rows, columns, CV_8UC1, cv::Scalar(0));
    }
    // One thread: the decoder's workers stay free for the control loop.
    VXC_DecodeDataMultiThread(grey.data, 0, 0, width, height, stride, bytes, quant_table, 1);
    condition_into(grey(cv::Rect(0, 0, std::max<int>(static_cast<int>(width), 1), rows)), gain, out);
}

void condition_picture(DecodeBuffers& buffers, double gain) {
    condition_into(buffers.grey_view, gain, buffers.processed_picture);
}
