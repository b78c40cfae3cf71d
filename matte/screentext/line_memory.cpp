#include "matte/screentext/line_memory.h"

#include <utility>

#include <opencv2/core.hpp>

#include "matte/screentext/bands.h"
#include "matte/screentext/means.h"
#include "platform/vision/text_edit.h"

namespace TextReader {

namespace {

// Lines kept: a few screens of a dense page.
constexpr size_t keptLines = 256;
// Difference of single pixels that video compression alone makes around sharp
// text edges; a glyph's stroke changes pixels by its whole contrast.
constexpr int pixelNoise = 2 * pixelTolerance;

bool within(const cv::Mat& a, const cv::Mat& b, int tolerance) {
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    return cv::countNonZero(difference > tolerance) == 0;
}

}  // namespace

LinePixels linePixels(const cv::Mat& uprightGrey, const cv::Rect& box) {
    const cv::Rect shown = withLineMargin(box) & cv::Rect(cv::Point(), uprightGrey.size());
    return {uprightGrey(shown), box, shown - box.tl(), uprightGrey.size()};
}

bool samePixels(const LinePixels& a, const LinePixels& b) {
    if (a.picture != b.picture || a.box.size() != b.box.size()) return false;
    // What both show: the ink box always, the margin where neither was cut off.
    const cv::Rect both = a.shown & b.shown;
    const cv::Mat mine = a.pixels(both - a.shown.tl()), theirs = b.pixels(both - b.shown.tl());
    return within(mine, theirs, pixelNoise) && within(means3x3(mine), means3x3(theirs), pixelTolerance);
}

vision::TextLine movedTo(vision::TextLine read, const LinePixels& from, const LinePixels& to) {
    const cv::Point by = to.box.tl() - from.box.tl();
    return vision::movedBy(std::move(read), double(by.x) / from.picture.width, double(by.y) / from.picture.height);
}

std::vector<vision::TextLine> movedTo(const std::vector<vision::TextLine>& read, const LinePixels& from,
                                      const LinePixels& to) {
    std::vector<vision::TextLine> moved;
    for (const vision::TextLine& line : read) moved.push_back(movedTo(line, from, to));
    return moved;
}

void LineMemory::keep(const cv::Mat& uprightGrey, const cv::Rect& box, vision::TextLine read) {
    LinePixels line = linePixels(uprightGrey, box);
    line.pixels = line.pixels.clone();
    kept_.push_front(std::make_shared<const Kept>(Kept{std::move(line), std::move(read)}));
    if (kept_.size() > keptLines) kept_.pop_back();
}

std::optional<vision::TextLine> LineMemory::read(const cv::Mat& uprightGrey, const cv::Rect& box) const {
    const LinePixels mine = linePixels(uprightGrey, box);
    for (const std::shared_ptr<const Kept>& kept : kept_)
        if (samePixels(mine, kept->line)) return movedTo(kept->read, kept->line, mine);
    return std::nullopt;
}

}  // namespace TextReader
