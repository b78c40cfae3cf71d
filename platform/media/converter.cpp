/*
 * Turns decoded frames into BGRA, BGR, NV12 or full-range luma pictures with swscale. Each of
 * these conversions describes its work in a Setup, from sizes and formats to ranges and matrix,
 * and convert() keeps one scaler that it rebuilds only when the Setup changes, so a run of like
 * frames shares it. Luma has a shorter way for 8-bit sources: a table of 256 values, made once by
 * the same scaler code and then applied to each pixel. Because the scaler and the table are kept
 * between calls, one converter must not be used by two threads at once.
 */
#include "platform/media/converter.h"

#include <algorithm>
#include <memory>
#include <new>

#include <opencv2/core.hpp>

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

// The YUVJ formats are full range by definition, whatever the frame's tag says. For the others
// only an explicit JPEG tag counts; an unspecified range is taken as limited.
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

// Picks the coefficients between YUV and RGB. The tag decides where there is a known one;
// otherwise the height does: an untagged 1280x720 frame gets BT.709, a 640x480 one BT.601.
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
    // Any difference in the Setup needs a new scaler, as sizes, formats and flags are fixed when
    // swscale is initialised.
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
        // The new scaler is still a local here, so a failure frees it and leaves scaler_ and
        // setup_ as the matching pair they were.
        ffmpeg::check(sws_init_context(scaler.get(), nullptr, nullptr));
        const int* matrix = sws_getCoefficients(setup.space);
        // Brightness 0 with contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point,
        // leaves the colours unadjusted. The matrix is the same on both sides.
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
    // Only the real width is copied: for a picture 5 pixels wide, swscale may write 16 to a row
    // and 5 of them reach the destination.
    av_image_copy(destination, destinationStrides, const_cast<const std::uint8_t**>(padded), paddedStrides,
                  static_cast<AVPixelFormat>(setup.format), setup.width, setup.height);
    // All planes lie in one allocation that starts at the first, so this frees them together.
    av_freep(&padded[0]);
}

void Converter::toBgra(const AVFrame& frame, cv::Mat& bgra) {
    // create() keeps the picture's memory when size and type already match, so a caller that
    // passes the same one again saves an allocation.
    bgra.create(frame.height, frame.width, CV_8UC4);
    std::uint8_t* planes[4] = {bgra.data};
    int strides[4] = {static_cast<int>(bgra.step)};
    convert(frame,
            {frame.width, frame.height, frame.format, fullRangeOf(frame), matrixOf(frame), frame.width,
             frame.height, AV_PIX_FMT_BGRA, 1, SWS_BILINEAR},
            planes, strides);
}

// The one conversion here that can also change the size, which is why it uses bicubic filtering;
// the others keep the frame's own size.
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
    // One pair of chroma bytes covers 2x2 pixels, rounded up so that odd edges are covered: a
    // frame 5 wide and 3 high gets a chroma plane 3 wide and 2 high.
    chroma.create((frame.height + 1) / 2, (frame.width + 1) / 2, CV_8UC2);
    std::uint8_t* planes[4] = {luma.data, chroma.data};
    int strides[4] = {static_cast<int>(luma.step), static_cast<int>(chroma.step)};
    convert(frame,
            {frame.width, frame.height, frame.format, fullRangeOf(frame), matrixOf(frame), frame.width,
             frame.height, AV_PIX_FMT_NV12, 1, SWS_BILINEAR},
            planes, strides);
    // From a grey source swscale leaves the chroma plane unwritten: grey is neutral chroma.
    const AVPixFmtDescriptor* source = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    // One or two components means grey, alone or with alpha. Palette formats are left out because
    // their indices can stand for colours.
    if (source && source->nb_components <= 2 && !(source->flags & AV_PIX_FMT_FLAG_PAL))
        chroma.setTo(cv::Scalar::all(128));
}

// Gives the full-range grey for each 8-bit luma value by sending all 256 through swscale with the
// frame's format, range and matrix. For a limited-range source, 16 comes out as about 0 and 235 as
// about 255. The table is kept until a different Setup is asked for.
cv::Mat Converter::lumaTable(const Setup& setup) {
    if (!table_.empty() && setup == tableSetup_) return table_;
    // A picture of every luma value over neutral chroma, at the frame's format.
    constexpr int values = 256, rows = 2;
    std::uint8_t* source[4] = {};
    int sourceStrides[4] = {};
    const int bytes = ffmpeg::check(av_image_alloc(source, sourceStrides, values, rows,
                                                   static_cast<AVPixelFormat>(setup.sourceFormat), 64));
    // Frees the source picture on every way out, also when convert() throws.
    const std::unique_ptr<std::uint8_t, void (*)(std::uint8_t*)> owned(source[0], [](std::uint8_t* p) { av_free(p); });
    // Fills all the planes with neutral chroma; the loop below then overwrites the luma plane
    // alone.
    std::fill_n(source[0], bytes, std::uint8_t(128));
    for (int row = 0; row < rows; ++row)
        for (int value = 0; value < values; ++value) source[0][row * sourceStrides[0] + value] = std::uint8_t(value);
    cv::Mat table(rows, values, CV_8UC1);
    std::uint8_t* planes[4] = {table.data};
    int strides[4] = {static_cast<int>(table.step)};
    Setup small = setup;
    small.sourceWidth = small.width = values;
    small.sourceHeight = small.height = rows;
    // This puts the small 256x2 setup in the place of the kept scaler, so the next full-size
    // conversion builds its own again.
    convert(small, source, sourceStrides, planes, strides);
    // The key is the caller's Setup, not the small one, or the check at the top would not match.
    // It is set after the conversion, so a failure leaves the old key with the old table.
    tableSetup_ = setup;
    // cv::LUT takes exactly 256 entries, so one of the two equal rows is kept, in memory of its
    // own.
    table_ = table.row(0).clone();
    return table_;
}

// Looks each pixel up in the table when the first plane is plain 8-bit luma, one byte to a pixel,
// and leaves every other format, such as RGB, palette or deeper luma, to swscale.
void Converter::toLuma(const AVFrame& frame, cv::Mat& luma) {
    const Setup setup{frame.width,  frame.height, frame.format,      fullRangeOf(frame), matrixOf(frame),
                      frame.width,  frame.height, AV_PIX_FMT_GRAY8, 1,                  SWS_BILINEAR};
    luma.create(frame.height, frame.width, CV_8UC1);
    const AVPixFmtDescriptor* source = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    // Unscaled 8-bit luma comes out of swscale value by value, whatever its place.
    const bool eightBitLuma =
        source && !(source->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                                     AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_BE)) &&
        source->comp[0].plane == 0 && source->comp[0].depth == 8 && source->comp[0].step == 1 &&
        source->comp[0].shift == 0 && source->comp[0].offset == 0 && frame.linesize[0] > 0;
    if (eightBitLuma) {
        // A view of the frame's own luma plane, without a copy. Its step is unsigned, which is why
        // a frame with a negative linesize, stored bottom up, takes the other way.
        const cv::Mat stored(frame.height, frame.width, CV_8UC1, frame.data[0], std::size_t(frame.linesize[0]));
        cv::LUT(stored, lumaTable(setup), luma);
        return;
    }
    std::uint8_t* planes[4] = {luma.data};
    int strides[4] = {static_cast<int>(luma.step)};
    convert(frame, setup, planes, strides);
}

}  // namespace media
