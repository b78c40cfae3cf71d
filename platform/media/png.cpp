#include "platform/media/png.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <opencv2/core.hpp>
#include <zlib.h>

#include "platform/system/failure.h"

namespace media {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Rows go to the compressors in bands of about this many bytes; a band's
// compressor starts without the previous band's history, which run-length
// matching never looks back into anyway.
constexpr size_t bandBytes = size_t{1} << 20;
// Bands compressed side by side before they go to the sink: enough to keep
// every core busy, few enough that a huge picture's file is never held.
constexpr int bandsAtOnce = 16;

constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Deflate, 32 KB window, fastest level; a multiple of 31 as the format asks.
constexpr std::uint8_t zlibHeader[] = {0x78, 0x01};
constexpr std::uint8_t subFilter = 1;
constexpr std::uint8_t perceptualIntent[] = {0};

struct Band {
    std::unique_ptr<std::uint8_t[]> bytes;  // raw deflate data
    size_t size = 0;
    uLong adler = adler32(0, nullptr, 0);  // of the filtered rows
    size_t filtered = 0;                   // their length
    int status = Z_OK;
};

// The rows of a picture as the format stores them: grey, or RGBA from BGR
// with its alpha apart.
class Rows {
public:
    Rows(const cv::Mat& colour, const cv::Mat* alpha) : colour_(colour), alpha_(alpha) {}

    int width() const { return colour_.cols; }
    int count() const { return colour_.rows; }
    int channels() const { return alpha_ ? 4 : colour_.channels(); }

    // Row y, converted into `scratch` (width × 4 bytes) when it has to be.
    const std::uint8_t* row(int y, std::uint8_t* scratch) const {
        if (!alpha_) return colour_.ptr(y);
        cv::Mat rgba(1, width(), CV_8UC4, scratch);
        const cv::Mat parts[] = {colour_.row(y), alpha_->row(y)};
        const int fromTo[] = {0, 2, 1, 1, 2, 0, 3, 3};
        cv::mixChannels(parts, 2, &rgba, 1, fromTo, 4);
        return scratch;
    }

private:
    const cv::Mat& colour_;
    const cv::Mat* alpha_;
};

// A row as the format stores it: its filter type, then each byte less the
// same byte of the pixel on its left.
void filterRow(const std::uint8_t* plain, int width, int channels, std::uint8_t* out) {
    const size_t length = static_cast<size_t>(width) * channels;
    out[0] = subFilter;
    std::copy(plain, plain + channels, out + 1);
    for (size_t i = channels; i < length; ++i) out[1 + i] = static_cast<std::uint8_t>(plain[i] - plain[i - channels]);
}

// Runs the compressor until it has taken all its input, giving it more room
// whenever it fills what it has.
void pump(z_stream& stream, Band& band, size_t& capacity, int flush) {
    do {
        if (stream.avail_out == 0) {
            auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity * 2);
            std::memcpy(larger.get(), band.bytes.get(), stream.total_out);
            band.bytes = std::move(larger);
            capacity *= 2;
            stream.next_out = band.bytes.get() + stream.total_out;
            stream.avail_out = static_cast<uInt>(capacity - stream.total_out);
        }
        deflate(&stream, flush);
    } while (stream.avail_out == 0);
}

// The rows as raw deflate data. Bands before the last end on a byte boundary
// with the stream left open (a sync flush), so the next band's data follows on.
Band deflateRows(const Rows& picture, int first, int end, bool last) {
    Band band;
    z_stream stream{};
    band.status = deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_RLE);
    if (band.status != Z_OK) return band;
    const size_t rowBytes = 1 + static_cast<size_t>(picture.width()) * picture.channels();
    band.filtered = rowBytes * (end - first);
    // The bound holds for a finished stream; a sync flush adds an empty block.
    size_t capacity = deflateBound(&stream, band.filtered) + 16;
    band.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    stream.next_out = band.bytes.get();
    stream.avail_out = static_cast<uInt>(capacity);
    std::vector<std::uint8_t> scratch(static_cast<size_t>(picture.width()) * 4), filtered(rowBytes);
    for (int y = first; y < end; ++y) {
        filterRow(picture.row(y, scratch.data()), picture.width(), picture.channels(), filtered.data());
        band.adler = adler32(band.adler, filtered.data(), static_cast<uInt>(rowBytes));
        stream.next_in = filtered.data();
        stream.avail_in = static_cast<uInt>(rowBytes);
        pump(stream, band, capacity, y + 1 < end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH);
    }
    band.size = stream.total_out;
    deflateEnd(&stream);
    return band;
}

void appendNumber(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk whose data are the parts one after another, each handed on as it is.
void writeChunk(const ByteSink& sink, const char* type, std::initializer_list<Bytes> parts) {
    size_t length = 0;
    for (Bytes part : parts) length += part.size();
    std::vector<std::uint8_t> head;
    appendNumber(head, static_cast<std::uint32_t>(length));
    head.insert(head.end(), type, type + 4);
    sink(head);
    uLong crc = crc32(0, head.data() + 4, 4);
    for (Bytes part : parts) {
        if (part.empty()) continue;  // zlib takes a null buffer for a request to start over
        crc = crc32(crc, part.data(), static_cast<uInt>(part.size()));
        sink(part);
    }
    std::vector<std::uint8_t> tail;
    appendNumber(tail, static_cast<std::uint32_t>(crc));
    sink(tail);
}

void encode(const Rows& picture, const ByteSink& sink) {
    const size_t rowBytes = 1 + static_cast<size_t>(picture.width()) * picture.channels();
    const int bandRows = static_cast<int>(std::max<size_t>(1, bandBytes / rowBytes));
    const int count = (picture.count() + bandRows - 1) / bandRows;

    sink(signature);
    std::vector<std::uint8_t> header;
    appendNumber(header, static_cast<std::uint32_t>(picture.width()));
    appendNumber(header, static_cast<std::uint32_t>(picture.count()));
    // 8 bits; grey or RGBA; deflate, adaptive filters, no interlacing.
    header.insert(header.end(), {8, static_cast<std::uint8_t>(picture.channels() == 4 ? 6 : 0), 0, 0, 0});
    writeChunk(sink, "IHDR", {header});
    // Colour pictures hold sRGB values; saying so spares colour-managed readers a guess.
    if (picture.channels() == 4) writeChunk(sink, "sRGB", {perceptualIntent});

    // One IDAT per band, the zlib header in the first and its check value in the last.
    uLong adler = adler32(0, nullptr, 0);
    for (int first = 0; first < count; first += bandsAtOnce) {
        const int end = std::min(count, first + bandsAtOnce);
        std::vector<Band> bands(end - first);
        cv::parallel_for_(cv::Range(first, end), [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i)
                bands[i - first] = deflateRows(picture, i * bandRows, std::min(picture.count(), (i + 1) * bandRows),
                                               i + 1 == count);
        });
        for (int i = first; i < end; ++i) {
            Band& band = bands[i - first];
            if (band.status != Z_OK) throw Failure(zError(band.status), "media", ENOMEM);
            adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filtered));
            std::uint8_t trailer[4];
            for (int b = 0; b < 4; ++b) trailer[b] = static_cast<std::uint8_t>(adler >> (24 - 8 * b));
            const Bytes data(band.bytes.get(), band.size);
            const Bytes before = i == 0 ? Bytes(zlibHeader) : Bytes();
            const Bytes after = i + 1 == count ? Bytes(trailer) : Bytes();
            writeChunk(sink, "IDAT", {before, data, after});
            band.bytes.reset();
        }
    }
    writeChunk(sink, "IEND", {});
}

}  // namespace

void encodePng(const cv::Mat& grey, const ByteSink& sink) {
    if (grey.empty() || grey.type() != CV_8UC1) throw Failure(std::strerror(EINVAL), "media", EINVAL);
    encode(Rows(grey, nullptr), sink);
}

void encodePng(const cv::Mat& bgr, const cv::Mat& alpha, const ByteSink& sink) {
    if (bgr.empty() || bgr.type() != CV_8UC3 || alpha.type() != CV_8UC1 || alpha.size() != bgr.size())
        throw Failure(std::strerror(EINVAL), "media", EINVAL);
    encode(Rows(bgr, &alpha), sink);
}

}  // namespace media
