#include "matte/screentext/screen_reader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <thread>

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

// Runs the jobs on up to `threads` threads, this one included; the first
// failure is rethrown once all have stopped.
template <typename Job>
void inParallel(size_t jobs, int threads, Job job) {
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (size_t i; !failed && (i = next++) < jobs;) {
            try {
                job(i);
            } catch (...) {
                if (!failed.exchange(true)) failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads && size_t(t) < jobs; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

ScreenReader::ScreenReader(Recogniser recognise, int threads) : recognise_(std::move(recognise)), threads_(threads) {}

std::vector<vision::TextLine> ScreenReader::readWhole(const cv::Mat& frame) {
    ++counts_.wholeReads;
    counts_.rowsRecognised += frame.rows;
    return recognise_(frame);
}

void ScreenReader::inReadingOrder(std::vector<vision::TextLine>& lines) {
    std::stable_sort(lines.begin(), lines.end(),
                     [](const vision::TextLine& a, const vision::TextLine& b) { return topOf(a) < topOf(b); });
}

std::vector<vision::TextLine> ScreenReader::read(const cv::Mat& frame) {
    std::vector<vision::TextLine> lines;
    if (last_.empty() || last_.size() != frame.size()) {
        lines = readWhole(frame);
    } else {
        std::vector<cv::Rect> boxes;
        for (const vision::TextLine& line : lines_) boxes.push_back(pixelBox(line.box, frame.size()));
        ReadPlan plan = planRead(last_, boxes, frame, contentShift(last_, frame));
        int bandRows = 0;
        for (const cv::Range& band : plan.bands) bandRows += band.size();
        if (bandRows > wholeShare * frame.rows) {
            lines = readWhole(frame);
        } else {
            ++counts_.partialReads;
            counts_.bands += int(plan.bands.size());
            counts_.rowsRecognised += bandRows;
            for (const CarriedLine& carried : plan.carried)
                lines.push_back(placed(lines_[carried.index], frame.size(), {0, carried.offset}, frame.size()));
            std::vector<std::vector<vision::TextLine>> found(plan.bands.size());
            inParallel(plan.bands.size(), threads_, [&](size_t i) {
                const cv::Range& rows = plan.bands[i];
                // The frame's own edges stay edges.
                int above = rows.start > 0 ? bandBorder : 0, below = rows.end < frame.rows ? bandBorder : 0;
                cv::Mat band;
                cv::copyMakeBorder(frame.rowRange(rows), band, above, below, 0, 0,
                                   cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
                for (vision::TextLine& line : recognise_(band))
                    found[i].push_back(placed(std::move(line), band.size(), {0, rows.start - above}, frame.size()));
            });
            for (std::vector<vision::TextLine>& some : found)
                lines.insert(lines.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
        }
    }
    inReadingOrder(lines);
    frame.copyTo(last_);
    lines_ = lines;
    return lines;
}

}  // namespace TextReader
