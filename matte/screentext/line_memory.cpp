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

// The part of the line's box with a margin that the picture shows, from the
// box's top left.
cv::Rect shownAround(const cv::Rect& box, cv::Size picture) {
    const cv::Rect withMargin(box.x - lineMargin, box.y - lineMargin, box.width + 2 * lineMargin,
                              box.height + 2 * lineMargin);
    return (withMargin & cv::Rect(cv::Point(), picture)) - box.tl();
}

bool within(const cv::Mat& a, const cv::Mat& b, int tolerance) {
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    return cv::countNonZero(difference > tolerance) == 0;
}

}  // namespace

void LineMemory::keep(const cv::Mat& uprightGrey, const cv::Rect& box, vision::TextLine read) {
    const cv::Rect shown = shownAround(box, uprightGrey.size());
    kept_.push_front(std::make_shared<const Kept>(
        Kept{uprightGrey(shown + box.tl()).clone(), box, shown, uprightGrey.size(), std::move(read)}));
    if (kept_.size() > keptLines) kept_.pop_back();
}

std::optional<vision::TextLine> LineMemory::read(const cv::Mat& uprightGrey, const cv::Rect& box) const {
    const cv::Rect shown = shownAround(box, uprightGrey.size());
    for (const std::shared_ptr<const Kept>& entry : kept_) {
        const Kept& kept = *entry;
        if (kept.picture != uprightGrey.size() || kept.box.size() != box.size()) continue;
        // What both show: the ink box always, the margin where neither was cut off.
        const cv::Rect both = shown & kept.shown;
        const cv::Mat mine = uprightGrey(both + box.tl()), theirs = kept.pixels(both - kept.shown.tl());
        if (!within(mine, theirs, pixelNoise) || !within(means3x3(mine), means3x3(theirs), pixelTolerance)) continue;
        const cv::Point by = box.tl() - kept.box.tl();
        return vision::movedBy(kept.read, double(by.x) / kept.picture.width, double(by.y) / kept.picture.height);
    }
    return std::nullopt;
}

}  // namespace TextReader
