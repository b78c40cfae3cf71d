/*
 * Rebuilds a movie's container without decoding anything: packets go from the old file into a
 * temporary one beside it, which is then renamed over the original. Whatever throws once the
 * temporary exists, the catch block removes it and passes the exception on. The original is only
 * read until the rename.
 */
#include "platform/capture/remux.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/capture/av.h"
#include "platform/system/failure.h"

namespace capture {

namespace fs = std::filesystem;

namespace {

const std::string finishFailure = "couldn't finish the recording";

[[noreturn]] void failWithErrno() { throw Failure(finishFailure + ": " + std::strerror(errno), "capture", errno); }

// A new empty file next to path, hidden from the folder's usual listing, with
// the permissions of the file at path.
std::string temporaryBeside(const std::string& path) {
    struct stat original {};
    if (stat(path.c_str(), &original) != 0) failWithErrno();
    const fs::path target(path);
    std::string hidden = ".";  // built in steps: GCC 12 at -O3 warns falsely on "." + string
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string pattern = (target.parent_path() / hidden).string();
    // mkstemp swaps the six X's for a unique ending in the string itself, so pattern then holds
    // the real name: "/a/b.m4a" gives "/a/.b.m4a." and six characters.
    int fd = mkstemp(pattern.data());
    if (fd < 0) failWithErrno();
    // mkstemp creates the file for its owner alone, and the rename would pass that on to the
    // movie. The mask drops the file type bits from st_mode.
    fchmod(fd, original.st_mode & 07777);
    close(fd);
    return pattern;
}

void copy(const std::string& from, const std::string& to, const char* format) {
    AVFormatContext* raw = nullptr;
    av::check(avformat_open_input(&raw, from.c_str(), nullptr, nullptr), finishFailure);
    av::ffmpeg::Input input(raw);
    av::check(avformat_find_stream_info(input.get(), nullptr), finishFailure);

    av::ffmpeg::Output output = av::openOutput(to, format);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = avformat_new_stream(output.get(), nullptr);
        if (!stream) throw std::bad_alloc();
        av::check(avcodec_parameters_copy(stream->codecpar, input->streams[i]->codecpar), finishFailure);
        // Tag 0 lets the muxer pick one that its own format accepts; the input container's tag may
        // not fit.
        stream->codecpar->codec_tag = 0;
        stream->time_base = input->streams[i]->time_base;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    int written = avformat_write_header(output.get(), &options);
    // avformat_write_header leaves unused options in the dictionary, so it is freed before the
    // check can throw.
    av_dict_free(&options);
    av::check(written, finishFailure);

    av::ffmpeg::PacketPtr packet = av::ffmpeg::makePacket();
    for (;;) {
        int read = av_read_frame(input.get(), packet.get());
        if (read == AVERROR_EOF) break;
        av::check(read, finishFailure);
        const int index = packet->stream_index;
        // Output streams were made in input order, so one index serves both. The muxer may have
        // changed the time base when writing the header, hence the rescale.
        av_packet_rescale_ts(packet.get(), input->streams[index]->time_base, output->streams[index]->time_base);
        packet->pos = -1;
        // This call takes over the packet's reference and leaves it blank, ready for the next
        // read.
        av::check(av_interleaved_write_frame(output.get(), packet.get()), finishFailure);
    }
    av::check(av_write_trailer(output.get()), finishFailure);
}

}  // namespace

void remuxInPlace(const std::string& path, const char* format) {
    av::prepare();
    const std::string temporary = temporaryBeside(path);
    try {
        copy(path, temporary, format);
        if (std::rename(temporary.c_str(), path.c_str()) != 0)
            failWithErrno();
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
}

}  // namespace capture
