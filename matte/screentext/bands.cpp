#include "matte/screentext/bands.h"

#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace TextReader {

namespace {

// 255 where the frame matches `last` moved down by `offset` within the
// tolerance and `last` shows no line there; 0 elsewhere, and where the moved
// picture does not reach.
cv::Mat backgroundMatch(const cv::Mat& last, const cv::Mat& lastText, const cv::Mat& frame, int offset) {
    const int h = frame.rows;
    cv::Mat match(frame.size(), CV_8UC1, cv::Scalar(0));
    cv::Range to(std::max(0, offset), std::min(h, h + offset));
    if (to.size() <= 0) return match;
    cv::Range from(to.start - offset, to.end - offset);
    cv::Mat difference, same;
    cv::absdiff(frame.rowRange(to), last.rowRange(from), difference);
    same = difference <= pixelTolerance;
    same.setTo(0, lastText.rowRange(from));
    same.copyTo(match.rowRange(to));
    return match;
}

bool matchesMoved(const cv::Mat& last, const cv::Mat& frame, const cv::Rect& box, int offset) {
    cv::Mat difference;
    cv::absdiff(frame(box + cv::Point(0, offset)), last(box), difference);
    return cv::countNonZero(difference > pixelTolerance) == 0;
}

// Sorts and joins ranges that overlap or touch.
std::vector<cv::Range> joined(std::vector<cv::Range> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const cv::Range& a, const cv::Range& b) { return a.start < b.start; });
    std::vector<cv::Range> result;
    for (const cv::Range& r : ranges) {
        if (!result.empty() && r.start <= result.back().end)
            result.back().end = std::max(result.back().end, r.end);
        else
            result.push_back(r);
    }
    return result;
}

// Sorts by top and joins rectangles whose rows overlap or touch into their union.
std::vector<cv::Rect> joinedByRows(std::vector<cv::Rect> rects) {
    std::sort(rects.begin(), rects.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.y < b.y; });
    std::vector<cv::Rect> result;
    for (const cv::Rect& r : rects) {
        if (!result.empty() && r.y <= result.back().br().y)
            result.back() |= r;
        else
            result.push_back(r);
    }
    return result;
}

std::vector<cv::Range> rowsWithAny(const cv::Mat& mask) {
    std::vector<cv::Range> runs;
    for (int y = 0; y < mask.rows; ++y) {
        if (cv::countNonZero(mask.row(y)) == 0) continue;
        if (!runs.empty() && runs.back().end == y)
            runs.back().end = y + 1;
        else
            runs.emplace_back(y, y + 1);
    }
    return runs;
}

// The picture averaged over 3 × 3 pixels: video compression's noise around
// sharp text edges (up to ±60 in an I-frame) mostly cancels out, while a
// changed stroke still moves it by a third of its contrast.
cv::Mat smoothed(const cv::Mat& picture) {
    cv::Mat result;
    cv::blur(picture, result, cv::Size(3, 3));
    return result;
}

}  // namespace

ReadPlan planRead(const cv::Mat& lastPicture, const std::vector<cv::Rect>& lineBoxes,
                  const std::vector<cv::Rect>& unreadBoxes, const cv::Mat& framePicture, int shift) {
    const cv::Mat last = smoothed(lastPicture), frame = smoothed(framePicture);
    const cv::Rect whole(0, 0, frame.cols, frame.rows);
    const auto withMargin = [&](const cv::Rect& line) {
        return (line - cv::Point(lineMargin, lineMargin) + cv::Size(2 * lineMargin, 2 * lineMargin)) & whole;
    };
    std::vector<cv::Rect> boxes;
    cv::Mat lastText(frame.size(), CV_8UC1, cv::Scalar(0));
    for (const cv::Rect& line : lineBoxes) {
        boxes.push_back(withMargin(line));
        lastText(boxes.back()).setTo(255);
    }
    for (const cv::Rect& line : unreadBoxes) lastText(withMargin(line)).setTo(255);

    // Carry each line whose pixels are all still there, in place or shifted. A
    // shifted line must not have touched the top or bottom edge: it may have
    // been cut there and show more of itself now.
    ReadPlan plan;
    std::vector<cv::Rect> targets;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const cv::Rect& box = boxes[i];
        if (box.empty()) continue;
        for (int offset : shift == 0 ? std::vector<int>{0} : std::vector<int>{0, shift}) {
            if (offset != 0 && (box.y == 0 || box.br().y == frame.rows)) continue;
            // Moved against an edge, a line may lose rows of its margin, never of its ink.
            const cv::Rect target = (box + cv::Point(0, offset)) & whole;
            if (target.height < box.height - lineMargin || !matchesMoved(last, frame, target - cv::Point(0, offset), offset))
                continue;
            plan.carried.push_back({i, offset});
            targets.push_back(target);
            break;
        }
    }

    // Whatever is neither a carried line nor background seen before is new.
    cv::Mat explained = backgroundMatch(last, lastText, frame, 0);
    if (shift != 0) explained |= backgroundMatch(last, lastText, frame, shift);
    for (const cv::Rect& target : targets) explained(target).setTo(255);
    // Each run of rows with something new, over the columns where it is.
    const cv::Mat unexplained = explained == 0;
    std::vector<cv::Rect> changes;
    for (const cv::Range& rows : rowsWithAny(unexplained)) {
        const cv::Rect columns = cv::boundingRect(unexplained.rowRange(rows));
        changes.emplace_back(columns.x, rows.start, columns.width, rows.size());
    }

    // A change takes in every carried line it touches, until none is left.
    // Lines beside it in other columns (a sidebar, a table's other cells)
    // stay carried.
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t k = 0; k < plan.carried.size();) {
            const cv::Rect& target = targets[k];
            if (std::none_of(changes.begin(), changes.end(), [&](const cv::Rect& c) { return !(c & target).empty(); })) {
                ++k;
                continue;
            }
            changes.push_back(target);
            plan.carried.erase(plan.carried.begin() + long(k));
            targets.erase(targets.begin() + long(k));
            grew = true;
        }
        changes = joinedByRows(std::move(changes));
    }

    // Bands are the changes' rows and some background on either side,
    // stopping short of carried lines in their columns.
    std::vector<cv::Range> bands;
    for (const cv::Rect& change : changes) {
        int above = std::max(0, change.y - bandPadding), below = std::min(frame.rows, change.br().y + bandPadding);
        for (const cv::Rect& target : targets) {
            if (target.br().x <= change.x || change.br().x <= target.x) continue;
            if (target.br().y <= change.y) above = std::max(above, target.br().y);
            if (target.y >= change.br().y) below = std::min(below, target.y);
        }
        bands.emplace_back(above, below);
    }
    plan.bands = joined(bands);
    return plan;
}

}  // namespace TextReader
