#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

#include "platform/media/asset.h"

namespace media {

enum class PixelFormat {
    bgra,  // one CV_8UC4 plane
    nv12,  // full-range 4:2:0: CV_8UC1 luma and CV_8UC2 interleaved Cb/Cr at half size
    luma,  // nv12's luma plane alone, for readers that need no colour
};

// Seconds, start included, end excluded. Both are taken on the 1/600 s grid.
struct TimeRange {
    double start = 0;
    double end = 0;
};

// One frame's pixels in the reader's format.
struct Pixels {
    cv::Mat bgra;    // PixelFormat::bgra
    cv::Mat luma;    // PixelFormat::nv12 and PixelFormat::luma
    cv::Mat chroma;  // PixelFormat::nv12
};

enum class ReadStatus { reading, completed, failed, cancelled };

// Decodes the first video track in presentation order, frames as stored
// (unrotated). With a range, delivery starts exactly at the first frame whose
// time is at or after the start and stops before the end.
class FrameReader {
public:
    // Throws Failure with FFmpeg's text when the file has no readable video.
    // `decodingThreads`: 0 lets FFmpeg decode on every core, several frames
    // at once; 1 decodes on the calling thread alone.
    FrameReader(const Asset& asset, PixelFormat format, std::optional<TimeRange> range = std::nullopt,
                int decodingThreads = 0);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;
    FrameReader(FrameReader&&) noexcept;
    FrameReader& operator=(FrameReader&&) noexcept;

    // Decodes the next frame and gives its presentation time in seconds (NaN
    // when the stream gives none), or nothing once reading has completed,
    // failed or been cancelled. Its pixels are converted only when asked for,
    // so a frame the caller passes over costs its decoding alone.
    std::optional<double> next();

    // The pixels of the frame `next` gave last, converted on the first call.
    // They are reused: valid until the next call of `next`. Empty when there
    // is no such frame.
    const Pixels& pixels();

    // The same pixels handed over: the caller's own, never written again by
    // the reader, which converts later frames into new buffers (and this one
    // again if pixels() is asked for it).
    Pixels takePixels();

    ReadStatus status() const;
    // FFmpeg's text for a failed read; empty otherwise.
    const std::string& error() const;

    void cancel();

    // From the next call of `next` on, frames that no other frame is decoded
    // from and whose time `unwanted` rejects may be left undecoded and are
    // never given; the frames given are the same as without. `unwanted` is
    // asked on the calling thread, from `next`, before the frame is decoded,
    // so it may follow what the caller has seen; a time once rejected must
    // stay rejected. With one decoding thread the decoder holds the fewest
    // frames ahead, so the most are passed over.
    void passOver(std::function<bool(double seconds)> unwanted);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace media
