#include "matte/screentext/screen_reader.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "matte/screentext/bands.h"
#include "matte/screentext/shift.h"

namespace TextReader {

namespace {

// Above this share of the frame, recognising bands costs as much as the whole.
constexpr double wholeShare = 0.6;

cv::Rect pixelBox(const vision::Rect& r, cv::Size size) {
    int left = int(std::lround(r.x * size.width)), right = int(std::lround((r.x + r.width) * size.width));
    int top = int(std::lround((1 - r.maxY()) * size.height)), bottom = int(std::lround((1 - r.y) * size.height));
    return {left, top, right - left, bottom - top};
}

// Moved down by `offset` rows of a picture `height` rows high.
vision::Rect moved(vision::Rect r, int offset, int height) {
    r.y -= double(offset) / height;
    return r;
}

vision::TextLine moved(vision::TextLine line, int offset, int height) {
    line.box = moved(line.box, offset, height);
    for (vision::Glyph& glyph : line.glyphs) glyph.box = moved(glyph.box, offset, height);
    return line;
}

double topOf(const vision::TextLine& line) { return 1 - line.box.maxY(); }

}  // namespace

ScreenReader::ScreenReader(Recogniser recognise, int threads)
    : recognise_(std::move(recognise)), workers_(threads) {}

std::vector<vision::TextLine> ScreenReader::read(const cv::Mat& frame) {
    std::vector<vision::TextLine> lines;
    std::vector<cv::Range> parts{cv::Range(0, frame.rows)};
    if (!last_.empty() && last_.size() == frame.size()) {
        std::vector<cv::Rect> boxes;
        for (const vision::TextLine& line : lines_) boxes.push_back(pixelBox(line.box, frame.size()));
        ReadPlan plan = planRead(last_, boxes, frame, contentShift(last_, frame));
        int bandRows = 0;
        for (const cv::Range& band : plan.bands) bandRows += band.size();
        if (bandRows <= wholeShare * frame.rows) {
            for (const CarriedLine& carried : plan.carried)
                lines.push_back(moved(lines_[carried.index], carried.offset, frame.rows));
            parts = plan.bands;
        }
    }
    bool whole = parts.size() == 1 && parts[0].size() == frame.rows;
    ++(whole ? counts_.wholeReads : counts_.partialReads);
    if (!whole) counts_.bands += int(parts.size());
    for (const cv::Range& part : parts) counts_.rowsRecognised += part.size();

    std::vector<std::vector<LineRead>> found(parts.size());
    workers_.run(parts.size(), [&](size_t i) { found[i] = recognise_(frame, parts[i]); });
    std::vector<LineRead> reads;
    for (std::vector<LineRead>& some : found)
        reads.insert(reads.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    std::vector<std::vector<vision::TextLine>> read(reads.size());
    workers_.run(reads.size(), [&](size_t i) { read[i] = reads[i](); });
    for (std::vector<vision::TextLine>& some : read)
        lines.insert(lines.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));

    // Top edge first, whichever part of the frame a line was read in.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const vision::TextLine& a, const vision::TextLine& b) { return topOf(a) < topOf(b); });
    frame.copyTo(last_);
    lines_ = lines;
    return lines;
}

}  // namespace TextReader
