#include "platform/capture/av.h"

#include <mutex>
#include <new>

extern "C" {
#include <libavdevice/avdevice.h>
}

#include "platform/system/failure.h"

namespace capture::av {

void prepare() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Even AV_LOG_ERROR prints lines of its own on stderr.
        av_log_set_level(AV_LOG_QUIET);
        avdevice_register_all();
    });
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

int check(int result, const std::string& what) {
    if (result < 0) throw Failure(what + ": " + errorText(result), "capture", result);
    return result;
}

void OutputFreer::operator()(AVFormatContext* c) const {
    if (!(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
    avformat_free_context(c);
}

Frame makeFrame() {
    Frame frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    return frame;
}

Packet makePacket() {
    Packet packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    return packet;
}

Output openOutput(const std::string& path, const char* format) {
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, format, path.c_str()), "couldn't write " + path);
    Output output(raw);
    check(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), "couldn't write " + path);
    return output;
}

}  // namespace capture::av
