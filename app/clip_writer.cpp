// No shared state but libavformat's log level, set once.
#include "app/clip_writer.h"

#include <algorithm>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace {

const AVRational picture_time = {1, 30};

// The saver reports failures itself, with the file and the reason.
void quiet_library() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The first error the file has met: a call's own, or one of the output's
// writes, which libavformat keeps in the I/O context.
int first_error(const ClipFileWriter& writer, int code) {
    if (code < 0) return code;
    if (writer.context && writer.context->pb && writer.context->pb->error < 0) {
        return writer.context->pb->error;
    }
    return 0;
}

}  // namespace

ClipFileWriter::~ClipFileWriter() { abandon_clip_file(*this); }

int open_clip_file(ClipFileWriter& writer, ClipFileKind kind, const std::string& path, int width,
                   int height, const std::vector<uint8_t>& parameter_sets) {
    quiet_library();
    abandon_clip_file(writer);
    const bool mp4 = kind == ClipFileKind::mp4_h264;
    int code = avformat_alloc_output_context2(&writer.context, nullptr, mp4 ? "mp4" : "avi", path.c_str());
    if (code < 0 || !writer.context) return code < 0 ? code : AVERROR(ENOMEM);
    // No library version in the files: the same clip gives the same bytes.
    writer.context->flags |= AVFMT_FLAG_BITEXACT;
    writer.stream = avformat_new_stream(writer.context, nullptr);
    if (!writer.stream) return AVERROR(ENOMEM);
    writer.stream->time_base = picture_time;
    writer.stream->avg_frame_rate = av_inv_q(picture_time);
    AVCodecParameters* par = writer.stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->width = width;
    par->height = height;
    if (mp4) {
        par->codec_id = AV_CODEC_ID_H264;
        par->format = AV_PIX_FMT_YUV420P;
        par->extradata = static_cast<uint8_t*>(av_mallocz(parameter_sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return AVERROR(ENOMEM);
        std::copy(parameter_sets.begin(), parameter_sets.end(), par->extradata);
        par->extradata_size = static_cast<int>(parameter_sets.size());
    } else {
        par->codec_id = AV_CODEC_ID_MJPEG;
        par->codec_tag = MKTAG('M', 'J', 'P', 'G');
        par->format = AV_PIX_FMT_GRAY8;
    }
    code = avio_open(&writer.context->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) return code;
    AVDictionary* options = nullptr;
    // The index written last is moved in front of the pictures.
    if (mp4) av_dict_set(&options, "movflags", "+faststart", 0);
    code = avformat_write_header(writer.context, &options);
    av_dict_free(&options);
    return first_error(writer, code);
}

int write_clip_picture(ClipFileWriter& writer, const std::vector<uint8_t>& data, bool key) {
    if (!writer.context || !writer.stream) return AVERROR(EINVAL);
    AVPacket* packet = av_packet_alloc();
    if (!packet) return AVERROR(ENOMEM);
    // Not reference-counted: the muxer copies what it keeps.
    packet->data = const_cast<uint8_t*>(data.data());
    packet->size = static_cast<int>(data.size());
    packet->stream_index = writer.stream->index;
    packet->pts = packet->dts = writer.pictures;
    packet->duration = 1;
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    av_packet_rescale_ts(packet, picture_time, writer.stream->time_base);
    const int code = av_write_frame(writer.context, packet);
    packet->data = nullptr;
    packet->size = 0;
    av_packet_free(&packet);
    if (code >= 0) writer.pictures += 1;
    return first_error(writer, code);
}

int finish_clip_file(ClipFileWriter& writer) {
    if (!writer.context) return AVERROR(EINVAL);
    int code = first_error(writer, av_write_trailer(writer.context));
    // Closing flushes what is still buffered: its failure counts too.
    const int closed = avio_closep(&writer.context->pb);
    if (code == 0 && closed < 0) code = closed;
    abandon_clip_file(writer);  // the output is closed: this only frees the context
    return code;
}

void abandon_clip_file(ClipFileWriter& writer) {
    if (!writer.context) return;
    if (writer.context->pb) avio_closep(&writer.context->pb);
    avformat_free_context(writer.context);
    writer.context = nullptr;
    writer.stream = nullptr;
}

std::string clip_file_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
