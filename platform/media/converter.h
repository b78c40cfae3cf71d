#pragma once

#include <opencv2/core/mat.hpp>

#include "platform/media/ffmpeg.h"

namespace media {

// Turns decoded frames into OpenCV pictures, reusing its scaler and the
// destination buffers while frame and destination sizes stay the same.
class Converter {
public:
    // CV_8UC4 at the frame's size.
    void toBgra(const AVFrame& frame, cv::Mat& bgra);
    // CV_8UC3 at the given size.
    void toBgr(const AVFrame& frame, int width, int height, cv::Mat& bgr);
    // Full-range 4:2:0: CV_8UC1 luma at the frame's size, CV_8UC2 Cb/Cr at half.
    void toNv12(const AVFrame& frame, cv::Mat& luma, cv::Mat& chroma);
    // toNv12's luma alone. From 8-bit luma, a table that swscale filled
    // maps each value: a picture costs a lookup per pixel.
    void toLuma(const AVFrame& frame, cv::Mat& luma);

    // Any conversion swscale knows, planes and strides four each as swscale
    // takes them; `space` is the SWS_CS_* matrix of
    // whichever side is YUV, ranges are 1 for full.
    struct Setup {
        int sourceWidth, sourceHeight, sourceFormat, sourceRange, space;
        int width, height, format, range, flags;
        bool operator==(const Setup&) const = default;
    };
    void convert(const Setup& setup, const std::uint8_t* const sourcePlanes[], const int sourceStrides[],
                 std::uint8_t* const planes[], const int strides[]);

private:
    void convert(const AVFrame& frame, const Setup& setup, std::uint8_t* const planes[], const int strides[]) {
        convert(setup, frame.data, frame.linesize, planes, strides);
    }

    // What swscale makes of each 8-bit luma value under the setup.
    cv::Mat lumaTable(const Setup& setup);

    ffmpeg::Scaler scaler_;
    Setup setup_{};
    Setup tableSetup_{};
    cv::Mat table_;  // CV_8UC1, 1 × 256, for tableSetup_
};

// The frame's RGB/YUV range and matrix as swscale wants them: 1 for full
// range; a SWS_CS_* matrix.
int fullRangeOf(const AVFrame& frame);
int matrixOf(const AVFrame& frame);

}  // namespace media
