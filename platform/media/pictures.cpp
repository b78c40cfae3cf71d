/*
 * Reads still pictures into upright BGR matrices and writes JPEG and PNG files. thumbnail looks at
 * the file's first bytes, hands it to libheif or FFmpeg, and turns their failures into an empty
 * result. The writers send their bytes through OutputFile, whose finish must be called to learn of
 * errors at closing. A JPEG is encoded before its file is opened, so a failed encode leaves an
 * existing file alone; PNG data go to the file as they are encoded.
 */
#include "platform/media/pictures.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <span>
#include <unistd.h>
#include <vector>

#include <libheif/heif.h>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/display.h>
}

#include "platform/media/bgr_in_place.h"
#include "platform/media/converter.h"
#include "platform/media/decoder.h"
#include "platform/media/fit.h"
#include "platform/media/jpeg.h"
#include "platform/media/orientation.h"
#include "platform/media/png.h"
#include "platform/media/still.h"
#include "platform/system/failure.h"

namespace media {

namespace {

// A dot before the last slash belongs to a directory: "shots.v2/img" gives an empty string,
// "a/B.JPEG" gives "jpeg". The cast to unsigned char is needed because tolower is undefined for
// negative values.
std::string lowerExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Zero or less means no limit, expressed as a box no picture exceeds.
Size boundsFor(int maxPixelSize) {
    int side = maxPixelSize > 0 ? maxPixelSize : INT_MAX;
    return {side, side};
}

// Twelve bytes are needed to reach the major brand in the leading ftyp box. A file that cannot be
// opened or is shorter counts as not HEIF and goes on to FFmpeg. Brands libheif knows but cannot
// decode still count as HEIF.
bool isHeif(const std::string& path) {
    std::array<std::uint8_t, 32> head{};
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO must not block
    if (fd < 0) return false;
    ssize_t n = read(fd, head.data(), head.size());
    close(fd);
    if (n < 12) return false;
    heif_filetype_result type = heif_check_filetype(head.data(), static_cast<int>(n));
    return type == heif_filetype_yes_supported || type == heif_filetype_yes_unsupported;
}

// HEIC, HEIF and AVIF: libheif turns the image upright by its irot/imir boxes.
std::optional<cv::Mat> readHeif(const std::string& path, Size bounds) {
    // The owners are declared in the order context, handle, image, so they are released in
    // reverse, the context last. Each raw pointer gets its owner only once the call that fills it
    // has succeeded.
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    if (!context || heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) return std::nullopt;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(rawHandle,
                                                                                  heif_image_handle_release);
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
    int stride = 0;
    const std::uint8_t* rgb = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!rgb || width <= 0 || height <= 0) return std::nullopt;
    // Borrows libheif's pixels without copying; rows are stride bytes apart, which may be more
    // than width × 3. cvtColor then writes to memory of its own, so the result outlives the image.
    cv::Mat wrapped(height, width, CV_8UC3, const_cast<std::uint8_t*>(rgb), static_cast<size_t>(stride));
    Size fit = fitted({width, height}, bounds);
    cv::Mat bgr;
    cv::cvtColor(wrapped, bgr, cv::COLOR_RGB2BGR);
    return scaledTo(bgr, fit.width, fit.height).clone();
}

// Everything else through FFmpeg, whose logs stay quiet (libjpeg and libpng
// under OpenCV would print warnings on stderr). The JPEG decoder hands the
// EXIF orientation over as the frame's display matrix.
std::optional<cv::Mat> readFirstFrame(const std::string& path, Size bounds) {
    ffmpeg::FramePtr frame = ffmpeg::makeFrame();
    {
        Decoder decoder(path);
        AVFrame* first = decoder.next();
        if (!first) return std::nullopt;
        // Moving the references lets the pixels outlive the decoder.
        av_frame_move_ref(frame.get(), first);
    }  // the decoder's own references to the pixels go with it
    int orientation = 1;
    // The matrix is nine 32-bit numbers, 36 bytes; without a complete one the picture counts as
    // upright.
    if (const AVFrameSideData* side = av_frame_get_side_data(frame.get(), AV_FRAME_DATA_DISPLAYMATRIX);
        side && side->size >= 9 * sizeof(std::int32_t)) {
        const auto* m = reinterpret_cast<const std::int32_t*>(side->data);
        // Entries 0, 1, 3 and 4 are a, b, c and d in 16.16 fixed point; 2 and 5 belong to the
        // third column. m[1] = 65536 with m[3] = -65536 gives b = 1, c = -1 and so orientation 6.
        // The translation may be zero because orientationOf ignores it.
        orientation = orientationOf({m[0] / 65536.0, m[1] / 65536.0, m[3] / 65536.0, m[4] / 65536.0, 0, 0});
    }
    const Size fit = fitted({frame->width, frame->height}, bounds);
    // The in-place way is tried only when no shrinking is needed; if it yields nothing, the
    // converter below does the work.
    if (fit.width == frame->width && fit.height == frame->height)
        if (std::optional<cv::Mat> bgr = bgrInPlace(*frame)) return oriented(*bgr, orientation);
    Converter converter;
    return stillPicture(converter, *frame, orientation, bounds);
}

// FFmpeg and OpenCV both log on stderr unless told not to.
void quiet() {
    ffmpeg::quiet();
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
}

[[noreturn]] void failWithErrno() {
    // Saved first, since the calls that build the message may change errno.
    int code = errno;
    throw Failure(std::strerror(code), "media", code);
}

// A file written from the start, replaced if it exists.
class OutputFile {
public:
    // O_TRUNC empties an existing file right here, before a byte is written.
    explicit OutputFile(const std::string& path) : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        if (fd_ < 0) failWithErrno();
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Closes the file when an exception has skipped finish; the result is dropped because a
    // destructor must not throw.
    ~OutputFile() {
        if (fd_ >= 0) close(fd_);
    }

    // The system may take fewer bytes than offered: if 600 of 1000 go through, the next call
    // offers the remaining 400. A call interrupted by a signal before writing is repeated.
    void write(std::span<const std::uint8_t> bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failWithErrno();
            done += static_cast<size_t>(n);
        }
    }

    // Closes the file, which may report a failed write only then.
    void finish() {
        int fd = fd_;
        // Cleared before closing, so that the destructor does not close the same number again when
        // a failed close throws.
        fd_ = -1;
        if (close(fd) != 0) failWithErrno();
    }

private:
    int fd_;
};

void writeBytes(std::span<const std::uint8_t> bytes, const std::string& path) {
    OutputFile file(path);
    file.write(bytes);
    file.finish();
}

// The sink handed to encode refers to the local file, so it must not be kept beyond that call.
void writePng(const std::string& path, const std::function<void(const ByteSink&)>& encode) {
    OutputFile file(path);
    encode([&](std::span<const std::uint8_t> bytes) { file.write(bytes); });
    file.finish();
}

}  // namespace

// Goes by the name alone and opens nothing; a name without an extension is no picture.
bool isPicture(const std::string& path) {
    static const std::vector<std::string> extensions = {
        "jpg", "jpeg", "jpe",  "jfif", "png", "apng", "gif", "bmp", "dib", "tif", "tiff", "webp", "heic",
        "heif", "hif", "avif", "jp2",  "j2k", "jpf",  "jpx", "pbm", "pgm", "ppm", "pnm",  "pam",  "tga",
        "ico",  "exr", "dng",  "jxl",  "qoi", "sgi",  "ras", "xbm", "xpm", "pcx", "psd"};
    std::string extension = lowerExtension(path);
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

std::optional<cv::Mat> thumbnail(const std::string& path, int maxPixelSize) {
    quiet();
    Size bounds = boundsFor(maxPixelSize);
    try {
        // The choice is final: a HEIF file that libheif cannot read is not tried with FFmpeg.
        if (isHeif(path)) return readHeif(path, bounds);
        return readFirstFrame(path, bounds);
    } catch (const Failure&) {
        return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

void writeJpeg(const cv::Mat& picture, const std::string& path) {
    // Shares the caller's pixels at first. For four channels cvtColor allocates a new buffer, as
    // the type differs, so the caller's picture stays unchanged.
    cv::Mat bgr = picture;
    if (picture.channels() == 4) cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
    writeBytes(encodeJpeg(bgr, 85), path);
}

void writeGreyPng(const std::uint8_t* bytes, int width, int height, std::size_t stride, const std::string& path) {
    if (!bytes || width <= 0 || height <= 0 || stride < static_cast<std::size_t>(width))
        throw Failure(std::strerror(EINVAL), "media", EINVAL);
    // Wraps the caller's rows without copying, so the bytes must stay valid until the call
    // returns. Padding is skipped: with width 1001 and stride 1024 the last 23 bytes of a row are
    // ignored.
    const cv::Mat grey(height, width, CV_8UC1, const_cast<std::uint8_t*>(bytes), stride);
    writePng(path, [&](const ByteSink& sink) { encodePng(grey, sink); });
}

// Both pictures must have the same size; encodePng checks this and throws Failure otherwise.
void writeRgbaPng(const cv::Mat& bgr, const cv::Mat& alpha, const std::string& path) {
    writePng(path, [&](const ByteSink& sink) { encodePng(bgr, alpha, sink); });
}

}  // namespace media
