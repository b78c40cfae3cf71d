#include "platform/media/bgr_in_place.h"

#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace media {

namespace {

// Gives OpenCV pictures whose memory is a reference to an FFmpeg buffer,
// dropped when the last picture sharing it goes.
class BufferAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override {
        // Pictures made anew through one of these own ordinary memory.
        return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData*, cv::AccessFlag, cv::UMatUsageFlags) const override { return false; }
    void deallocate(cv::UMatData* data) const override {
        if (!data) return;
        auto* buffer = static_cast<AVBufferRef*>(data->userdata);
        av_buffer_unref(&buffer);
        delete data;
    }
};

BufferAllocator& bufferAllocator() {
    static BufferAllocator* allocator = new BufferAllocator;  // outlives every picture
    return *allocator;
}

// A BGR picture over a buffer's bytes, taking over the reference.
cv::Mat adopted(AVBufferRef* buffer, int rows, int columns, std::uint8_t* first, size_t step) {
    cv::Mat picture(rows, columns, CV_8UC3, first, step);
    auto* data = new cv::UMatData(&bufferAllocator());
    data->data = data->origdata = buffer->data;
    data->size = buffer->size;
    data->userdata = buffer;
    data->refcount = 1;
    picture.u = data;
    picture.allocator = &bufferAllocator();
    return picture;
}

struct Packed {
    int channels;
    int conversion;  // cvtColor's code to BGR; -1 when the bytes are BGR already
};

std::optional<Packed> packedOf(int format) {
    switch (format) {
        case AV_PIX_FMT_BGR24: return Packed{3, -1};
        case AV_PIX_FMT_RGB24: return Packed{3, cv::COLOR_RGB2BGR};
        case AV_PIX_FMT_RGBA:
        case AV_PIX_FMT_RGB0: return Packed{4, cv::COLOR_RGBA2BGR};
        case AV_PIX_FMT_BGRA:
        case AV_PIX_FMT_BGR0: return Packed{4, cv::COLOR_BGRA2BGR};
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<cv::Mat> bgrInPlace(AVFrame& frame) {
    const std::optional<Packed> packed = packedOf(frame.format);
    AVBufferRef* buffer = frame.buf[0];
    if (!packed || !buffer || frame.buf[1] || !av_buffer_is_writable(buffer) || frame.linesize[0] <= 0 ||
        frame.width <= 0 || frame.height <= 0)
        return std::nullopt;
    const size_t step = static_cast<size_t>(frame.linesize[0]);
    const size_t rowBytes = static_cast<size_t>(frame.width) * packed->channels;
    if (frame.data[0] < buffer->data || frame.data[0] + step * (frame.height - 1) + rowBytes > buffer->data + buffer->size)
        return std::nullopt;
    AVBufferRef* kept = av_buffer_ref(buffer);
    if (!kept) return std::nullopt;

    if (packed->conversion >= 0) {
        // Each row is converted through a scratch row back to its own start:
        // a BGR row is never longer than the row it comes from.
        const cv::Mat stored(frame.height, frame.width, CV_8UC(packed->channels), frame.data[0], step);
        cv::parallel_for_(cv::Range(0, frame.height), [&](const cv::Range& rows) {
            cv::Mat bgr(1, frame.width, CV_8UC3);
            for (int y = rows.start; y < rows.end; ++y) {
                cv::cvtColor(stored.row(y), bgr, packed->conversion);
                std::memcpy(frame.data[0] + step * y, bgr.data, static_cast<size_t>(frame.width) * 3);
            }
        });
    }
    cv::Mat picture = adopted(kept, frame.height, frame.width, frame.data[0], step);
    av_frame_unref(&frame);
    return picture;
}

}  // namespace media
