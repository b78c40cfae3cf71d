#include "matte/screentext/screen_reader.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "matte/screentext/bands.h"
#include "matte/screentext/shift.h"

namespace TextReader {

namespace {

// Rows of the frame's own edge repeated above and below a band, so that its
// text does not touch the picture's border.
constexpr int bandBorder = 10;
// Above this share of the frame, recognising bands costs as much as the whole.
constexpr double wholeShare = 0.6;

cv::Rect pixelBox(const vision::Rect& r, cv::Size size) {
    int left = int(std::lround(r.x * size.width)), right = int(std::lround((r.x + r.width) * size.width));
    int top = int(std::lround((1 - r.maxY()) * size.height)), bottom = int(std::lround((1 - r.y) * size.height));
    return {left, top, right - left, bottom - top};
}

// A rectangle normalised to a picture placed at `origin` (pixels, top-left)
// within a frame of `frame` size, normalised to the frame.
vision::Rect placed(const vision::Rect& r, cv::Size picture, cv::Point origin, cv::Size frame) {
    double top = (1 - r.maxY()) * picture.height + origin.y, height = r.height * picture.height;
    return {(r.x * picture.width + origin.x) / frame.width, 1 - (top + height) / frame.height,
            r.width * picture.width / frame.width, height / frame.height};
}

vision::TextLine placed(vision::TextLine line, cv::Size picture, cv::Point origin, cv::Size frame) {
    line.box = placed(line.box, picture, origin, frame);
    for (vision::Glyph& glyph : line.glyphs) glyph.box = placed(glyph.box, picture, origin, frame);
    return line;
}

double topOf(const vision::TextLine& line) { return 1 - line.box.maxY(); }

// Rows whose pixels all lie within this of each other hold no text.
constexpr int quietRange = 8;
// Gaps narrower than this are not trusted to separate lines of text.
constexpr int leastGap = 3;

// Splits the tallest parts at the middle of the gap between lines that lies
// nearest to their middle, until there is a part for every thread or no part
// has such a gap in its middle half.
std::vector<cv::Range> splitForThreads(const cv::Mat& frame, std::vector<cv::Range> parts, int threads) {
    if (threads < 2) return parts;
    cv::Mat lowest, highest;
    cv::reduce(frame, lowest, 1, cv::REDUCE_MIN);
    cv::reduce(frame, highest, 1, cv::REDUCE_MAX);
    auto quiet = [&](int y) { return highest.at<std::uint8_t>(y) - lowest.at<std::uint8_t>(y) <= quietRange; };
    std::vector<char> unsplittable(parts.size(), 0);
    while (int(parts.size()) < threads) {
        size_t tallest = parts.size();
        for (size_t i = 0; i < parts.size(); ++i)
            if (!unsplittable[i] && (tallest == parts.size() || parts[i].size() > parts[tallest].size())) tallest = i;
        if (tallest == parts.size()) break;
        const cv::Range part = parts[tallest];
        const int middle = (part.start + part.end) / 2, reach = part.size() / 4;
        int cut = -1;
        for (int d = 0; d <= reach && cut < 0; ++d) {
            for (int y : {middle - d, middle + d}) {
                int from = y, to = y;
                while (from > part.start && quiet(from - 1) && quiet(from)) --from;
                while (to < part.end - 1 && quiet(to + 1) && quiet(to)) ++to;
                // A gap that reaches the part's end would leave an empty half.
                if (quiet(y) && to - from + 1 >= leastGap && from > part.start && to < part.end - 1) {
                    cut = (from + to + 1) / 2;
                    break;
                }
            }
        }
        if (cut < 0) {
            unsplittable[tallest] = 1;
            continue;
        }
        parts[tallest] = cv::Range(part.start, cut);
        parts.insert(parts.begin() + long(tallest) + 1, cv::Range(cut, part.end));
        unsplittable.insert(unsplittable.begin() + long(tallest) + 1, 0);
    }
    return parts;
}

}  // namespace

ScreenReader::ScreenReader(Recogniser recognise, int threads)
    : recognise_(std::move(recognise)), threads_(threads), workers_(threads) {}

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
                lines.push_back(placed(lines_[carried.index], frame.size(), {0, carried.offset}, frame.size()));
            parts = plan.bands;
        }
    }
    bool whole = parts.size() == 1 && parts[0].size() == frame.rows;
    ++(whole ? counts_.wholeReads : counts_.partialReads);
    if (!whole) counts_.bands += int(parts.size());
    for (const cv::Range& part : parts) counts_.rowsRecognised += part.size();

    parts = splitForThreads(frame, parts, threads_);
    std::vector<std::vector<vision::TextLine>> found(parts.size());
    workers_.run(parts.size(), [&](size_t i) {
        const cv::Range& rows = parts[i];
        // The frame's own edges stay edges.
        int above = rows.start > 0 ? bandBorder : 0, below = rows.end < frame.rows ? bandBorder : 0;
        cv::Mat band;
        cv::copyMakeBorder(frame.rowRange(rows), band, above, below, 0, 0, cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
        for (vision::TextLine& line : recognise_(band))
            found[i].push_back(placed(std::move(line), band.size(), {0, rows.start - above}, frame.size()));
    });
    for (std::vector<vision::TextLine>& some : found)
        lines.insert(lines.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));

    // Top edge first, whichever part of the frame a line was read in.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const vision::TextLine& a, const vision::TextLine& b) { return topOf(a) < topOf(b); });
    frame.copyTo(last_);
    lines_ = lines;
    return lines;
}

}  // namespace TextReader
