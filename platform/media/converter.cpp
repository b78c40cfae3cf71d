#include "platform/media/converter.h"

#include <new>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace media {

namespace {

// swscale's x86 colour conversion works in blocks of this many pixels.
constexpr int block = 16;

}  // namespace

int fullRangeOf(const AVFrame& frame) {
    switch (frame.format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ411P:
            return 1;
        default:
            return frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    }
}

int matrixOf(const AVFrame& frame) {
    switch (frame.colorspace) {
        case AVCOL_SPC_BT709: return SWS_CS_ITU709;
        case AVCOL_SPC_FCC: return SWS_CS_FCC;
        case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
        default:
            // Untagged: what players assume, HD sizes in BT.709.
            return frame.height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

void Converter::convert(const Setup& setup, const std::uint8_t* const sourcePlanes[],
                        const int sourceStrides[], std::uint8_t* const planes[], const int strides[]) {
    if (!scaler_ || !(setup == setup_)) {
        // Ranges go in before init: swscale picks its fast unscaled paths only
        // when they cannot change the range.
        ffmpeg::Scaler scaler(sws_alloc_context());
        if (!scaler) throw std::bad_alloc();
        av_opt_set_int(scaler.get(), "srcw", setup.sourceWidth, 0);
        av_opt_set_int(scaler.get(), "srch", setup.sourceHeight, 0);
        av_opt_set_int(scaler.get(), "src_format", setup.sourceFormat, 0);
        av_opt_set_int(scaler.get(), "dstw", setup.width, 0);
        av_opt_set_int(scaler.get(), "dsth", setup.height, 0);
        av_opt_set_int(scaler.get(), "dst_format", setup.format, 0);
        av_opt_set_int(scaler.get(), "sws_flags", setup.flags, 0);
        av_opt_set_int(scaler.get(), "src_range", setup.sourceRange, 0);
        av_opt_set_int(scaler.get(), "dst_range", setup.range, 0);
        ffmpeg::check(sws_init_context(scaler.get(), nullptr, nullptr));
        const int* matrix = sws_getCoefficients(setup.space);
        sws_setColorspaceDetails(scaler.get(), matrix, setup.sourceRange, matrix, setup.range, 0, 1 << 16,
                                 1 << 16);
        scaler_ = std::move(scaler);
        setup_ = setup;
    }
    if (setup.width >= block) {
        sws_scale(scaler_.get(), sourcePlanes, sourceStrides, 0, setup.sourceHeight, planes, strides);
        return;
    }
    // A row narrower than a block still gets the whole block written, past
    // the end of a tightly packed picture: narrow pictures are made in a
    // picture one block wide and copied out.
    std::uint8_t* padded[4] = {};
    int paddedStrides[4] = {};
    ffmpeg::check(av_image_alloc(padded, paddedStrides, block, setup.height + 1,
                                 static_cast<AVPixelFormat>(setup.format), 64));
    sws_scale(scaler_.get(), sourcePlanes, sourceStrides, 0, setup.sourceHeight, padded, paddedStrides);
    std::uint8_t* destination[4] = {planes[0], planes[1], planes[2], planes[3]};
    int destinationStrides[4] = {strides[0], strides[1], strides[2], strides[3]};
    av_image_copy(destination, destinationStrides, const_cast<const std::uint8_t**>(padded), paddedStrides,
                  static_cast<AVPixelFormat>(setup.format), setup.width, setup.height);
    av_freep(&padded[0]);
}

void Converter::toBgra(const AVFrame& frame, cv::Mat& bgra) {
    bgra.create(frame.height, frame.width, CV_8UC4);
    std::uint8_t* planes[4] = {bgra.data};
    int strides[4] = {static_cast<int>(bgra.step)};
    convert(frame,
            {frame.width, frame.height, frame.format, fullRangeOf(frame), matrixOf(frame), frame.width,
             frame.height, AV_PIX_FMT_BGRA, 1, SWS_BILINEAR},
            planes, strides);
}

void Converter::toBgr(const AVFrame& frame, int width, int height, cv::Mat& bgr) {
    bgr.create(height, width, CV_8UC3);
    std::uint8_t* planes[4] = {bgr.data};
    int strides[4] = {static_cast<int>(bgr.step)};
    convert(frame,
            {frame.width, frame.height, frame.format, fullRangeOf(frame), matrixOf(frame), width, height,
             AV_PIX_FMT_BGR24, 1, SWS_BICUBIC},
            planes, strides);
}

void Converter::toNv12(const AVFrame& frame, cv::Mat& luma, cv::Mat& chroma) {
    luma.create(frame.height, frame.width, CV_8UC1);
    chroma.create((frame.height + 1) / 2, (frame.width + 1) / 2, CV_8UC2);
    std::uint8_t* planes[4] = {luma.data, chroma.data};
    int strides[4] = {static_cast<int>(luma.step), static_cast<int>(chroma.step)};
    convert(frame,
            {frame.width, frame.height, frame.format, fullRangeOf(frame), matrixOf(frame), frame.width,
             frame.height, AV_PIX_FMT_NV12, 1, SWS_BILINEAR},
            planes, strides);
    // From a grey source swscale leaves the chroma plane unwritten: grey is neutral chroma.
    const AVPixFmtDescriptor* source = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (source && source->nb_components <= 2 && !(source->flags & AV_PIX_FMT_FLAG_PAL))
        chroma.setTo(cv::Scalar::all(128));
}

void Converter::toLuma(const AVFrame& frame, cv::Mat& luma) {
    luma.create(frame.height, frame.width, CV_8UC1);
    std::uint8_t* planes[4] = {luma.data};
    int strides[4] = {static_cast<int>(luma.step)};
    convert(frame,
            {frame.width, frame.height, frame.format, fullRangeOf(frame), matrixOf(frame), frame.width,
             frame.height, AV_PIX_FMT_GRAY8, 1, SWS_BILINEAR},
            planes, strides);
}

}  // namespace media
