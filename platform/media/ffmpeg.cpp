/*
 * Wraps FFmpeg's allocation and opening calls so that callers get owning pointers or an exception,
 * never a null or an error code to test. Negative results go through check() and fail() into a
 * Failure; failed allocations become std::bad_alloc.
 */
#include "platform/media/ffmpeg.h"

#include <mutex>
#include <new>

#include "platform/system/failure.h"
#include "platform/system/files.h"

namespace media::ffmpeg {

void quiet() {
    // The log level is global to the process; the flag lets concurrent callers set it just once.
    static std::once_flag once;
    std::call_once(once, [] {
        // Even AV_LOG_ERROR prints lines like "moov atom not found" on stderr.
        av_log_set_level(AV_LOG_QUIET);
    });
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void fail(int code) {
    throw Failure(errorText(code), "media", code);
}

int check(int result) {
    if (result < 0) fail(result);
    return result;
}

FramePtr makeFrame() {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    return frame;
}

PacketPtr makePacket() {
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    return packet;
}

std::string fileUrl(const std::string& path) {
    // Without the scheme a name like "a:b.mov" would be taken for a protocol.
    return "file:" + path;
}

Input openInput(const std::string& path) {
    quiet();
    files::requireRegularFile(path, "media");
    AVFormatContext* raw = nullptr;
    // Picture files are read as named, never as a numbered sequence ("%d").
    AVDictionary* options = nullptr;
    av_dict_set(&options, "pattern_type", "none", 0);
    int opened = avformat_open_input(&raw, fileUrl(path).c_str(), nullptr, &options);
    // FFmpeg leaves unused options in the dictionary, so it is freed before check() can throw.
    av_dict_free(&options);
    check(opened);
    // A failed open leaves no context behind, so ownership starts only here; a throw from the
    // probing below then closes the input.
    Input input(raw);
    check(avformat_find_stream_info(input.get(), nullptr));
    return input;
}

Output openOutput(const std::string& path, const char* format) {
    quiet();
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, format, path.c_str()));
    // Owned before the file is opened: if that throws, the closer frees the context and skips the
    // null pb.
    Output output(raw);
    check(avio_open(&output->pb, fileUrl(path).c_str(), AVIO_FLAG_WRITE));
    return output;
}

Codec openDecoder(const AVStream& stream, int threads) {
    const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!decoder) fail(AVERROR_DECODER_NOT_FOUND);
    Codec codec(avcodec_alloc_context3(decoder));
    if (!codec) throw std::bad_alloc();
    check(avcodec_parameters_to_context(codec.get(), stream.codecpar));
    codec->pkt_timebase = stream.time_base;
    // The thread count takes effect only when set before avcodec_open2.
    codec->thread_count = threads;
    check(avcodec_open2(codec.get(), decoder, nullptr));
    return codec;
}

}  // namespace media::ffmpeg
