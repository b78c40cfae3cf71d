#include "matte/screentext/bands.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "matte/screentext/means.h"

namespace TextReader {

namespace {

// Columns of background that part what is new in one column of a page from
// what is new in the next: wider than the space between words.
constexpr int columnGap = 16;

// seen[x] = 255 where |now[x] - before[x]| is within the tolerance and
// text[x] is 0, or the same holds of `shifted` and `shiftedText` when they
// are given; 0 elsewhere. For x < width.
void markSeen(const std::uint8_t* now, const std::uint8_t* before, const std::uint8_t* text,
              const std::uint8_t* shifted, const std::uint8_t* shiftedText, std::uint8_t* seen, int width) {
    int x = 0;
#if CV_SIMD
    const cv::v_uint8 tolerance = cv::vx_setall_u8(pixelTolerance), none = cv::vx_setzero_u8();
    const auto seenAgainst = [&](const std::uint8_t* last, const std::uint8_t* lastText, const cv::v_uint8& pixels) {
        return (cv::v_absdiff(pixels, cv::vx_load(last + x)) <= tolerance) & (cv::vx_load(lastText + x) == none);
    };
    for (; x + cv::v_uint8::nlanes <= width; x += cv::v_uint8::nlanes) {
        const cv::v_uint8 pixels = cv::vx_load(now + x);
        cv::v_uint8 close = seenAgainst(before, text, pixels);
        if (shifted) close = close | seenAgainst(shifted, shiftedText, pixels);
        cv::v_store(seen + x, close);
    }
#endif
    const auto seenAt = [&](const std::uint8_t* last, const std::uint8_t* lastText, int at) {
        return std::abs(int(now[at]) - int(last[at])) <= pixelTolerance && !lastText[at];
    };
    for (; x < width; ++x)
        seen[x] = seenAt(before, text, x) || (shifted && seenAt(shifted, shiftedText, x)) ? 255 : 0;
}

// 255 where the frame matches `last` in place or, when `shift` is not 0,
// moved down by `shift`, within the tolerance and where `last` shows no line;
// 0 elsewhere. One pass over the pixels: this runs on every look.
cv::Mat backgroundSeen(const cv::Mat& last, const cv::Mat& lastText, const cv::Mat& frame, int shift) {
    const int h = frame.rows;
    cv::Mat seen(frame.size(), CV_8UC1);
    for (int y = 0; y < h; ++y) {
        const int from = y - shift;
        const bool shifted = shift != 0 && from >= 0 && from < h;
        markSeen(frame.ptr<std::uint8_t>(y), last.ptr<std::uint8_t>(y), lastText.ptr<std::uint8_t>(y),
                 shifted ? last.ptr<std::uint8_t>(from) : nullptr, shifted ? lastText.ptr<std::uint8_t>(from) : nullptr,
                 seen.ptr<std::uint8_t>(y), frame.cols);
    }
    return seen;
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

// Joins rectangles that overlap into their union, until none overlap.
std::vector<cv::Rect> joinedWhereOverlapping(std::vector<cv::Rect> rects) {
    for (size_t i = 0; i < rects.size();) {
        const auto other = std::find_if(rects.begin() + long(i) + 1, rects.end(),
                                        [&](const cv::Rect& r) { return !(r & rects[i]).empty(); });
        if (other == rects.end()) {
            ++i;
            continue;
        }
        rects[i] |= *other;
        rects.erase(other);
        i = 0;  // the union may now overlap one already passed
    }
    return rects;
}

// Each run of rows where the mask (CV_8UC1) has a 0, over the columns from
// the first to the last 0 in them, top first.
std::vector<cv::Rect> unmarkedRuns(const cv::Mat& mask) {
    std::vector<cv::Rect> runs;
    for (int y = 0; y < mask.rows; ++y) {
        const std::uint8_t* row = mask.ptr<std::uint8_t>(y);
        const void* first = std::memchr(row, 0, size_t(mask.cols));
        if (!first) continue;
        const int left = int(static_cast<const std::uint8_t*>(first) - row);
        const int right = int(static_cast<const std::uint8_t*>(memrchr(row, 0, size_t(mask.cols))) - row) + 1;
        if (!runs.empty() && runs.back().br().y == y) {
            cv::Rect& run = runs.back();
            run |= cv::Rect(left, y, right - left, 1);
        } else {
            runs.emplace_back(left, y, right - left, 1);
        }
    }
    return runs;
}

// Each area of the mask's 0 pixels, with up to half a column gap around it:
// within a run of rows, 0s fewer than columnGap columns apart are one area,
// so what is new in one column (a sidebar, a table cell) is apart from what is
// new beside it.
std::vector<cv::Rect> unmarkedAreas(const cv::Mat& mask) {
    std::vector<cv::Rect> areas;
    for (const cv::Rect& run : unmarkedRuns(mask)) {
        cv::Mat joined, labels, stats, centres;
        cv::dilate(mask(run) == 0, joined, cv::getStructuringElement(cv::MORPH_RECT, {columnGap, 1}));
        const int count = cv::connectedComponentsWithStats(joined, labels, stats, centres, 8, CV_32S);
        for (int i = 1; i < count; ++i)
            areas.push_back(cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                                     stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT)) +
                            run.tl());
    }
    return areas;
}

}  // namespace

cv::Mat smoothed(const cv::Mat& picture) { return means3x3(picture); }

bool matchesMoved(const cv::Mat& last, const cv::Mat& frame, const cv::Rect& box, int offset) {
    cv::Mat difference;
    cv::absdiff(frame(box + cv::Point(0, offset)), last(box), difference);
    return cv::countNonZero(difference > pixelTolerance) == 0;
}

ReadPlan planRead(const cv::Mat& last, const std::vector<cv::Rect>& lineBoxes, const std::vector<cv::Rect>& unreadBoxes,
                  const cv::Mat& frame, int shift) {
    const cv::Rect whole(0, 0, frame.cols, frame.rows);
    const auto withMargin = [&](const cv::Rect& line) { return withLineMargin(line) & whole; };
    std::vector<cv::Rect> boxes;
    cv::Mat lastText(frame.size(), CV_8UC1, cv::Scalar(0));
    for (const cv::Rect& line : lineBoxes) {
        boxes.push_back(withMargin(line));
        lastText(boxes.back()).setTo(255);
    }
    for (const cv::Rect& line : unreadBoxes) lastText(withMargin(line)).setTo(255);

    // A line moved onto the frame's first or last row is not compared there.
    const cv::Rect inside = comparableRows(frame.size());

    // Whether the line's ink, moved down by the shift, reaches the top or
    // bottom edge of the frame or goes over it: it is cut there.
    const auto pushedOverTheEdge = [&](const cv::Rect& ink) {
        return shift < 0 ? ink.y + shift <= 0 : ink.br().y + shift >= frame.rows;
    };

    // Carry each line whose pixels are all still there, in place or shifted. A
    // shifted line must not have touched the top or bottom edge: it may have
    // been cut there and show more of itself now.
    ReadPlan plan;
    std::vector<cv::Rect> targets;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const cv::Rect& box = boxes[i];
        if (box.empty()) continue;
        for (int offset : shift == 0 ? std::vector<int>{0} : std::vector<int>{0, shift}) {
            if (offset != 0 && (box.y == 0 || box.br().y == frame.rows || pushedOverTheEdge(lineBoxes[i]))) continue;
            // Moved against an edge, a line may lose rows of its margin, never of its ink.
            const cv::Rect target = (box + cv::Point(0, offset)) & whole;
            const cv::Rect compared = offset == 0 ? target : target & inside;
            if (target.height < box.height - lineMargin ||
                !matchesMoved(last, frame, compared - cv::Point(0, offset), offset))
                continue;
            plan.carried.push_back({i, offset});
            targets.push_back(target);
            break;
        }
    }

    // A line the recogniser left unread because an edge cut it stays cut
    // while it stays in place, and any line the shift pushes further over the
    // edge of the frame shows less of itself than before: both are cut now.
    std::vector<cv::Rect> cutTargets;
    const auto carryCut = [&](const cv::Rect& line, size_t index, bool read) {
        for (int offset : shift == 0 ? std::vector<int>{0} : std::vector<int>{0, shift}) {
            const bool cut = offset == 0 ? !read : pushedOverTheEdge(line);
            const cv::Rect target = withMargin(line + cv::Point(0, offset)), compared = target & inside;
            if (!cut || target.empty() ||
                (!compared.empty() && !matchesMoved(last, frame, compared - cv::Point(0, offset), offset)))
                continue;
            plan.carriedCut.push_back({index, offset});
            cutTargets.push_back(target);
            return;
        }
    };
    for (size_t i = 0; i < lineBoxes.size(); ++i)
        if (std::none_of(plan.carried.begin(), plan.carried.end(), [&](const CarriedLine& c) { return c.index == i; }))
            carryCut(lineBoxes[i], i, true);
    for (size_t i = 0; i < unreadBoxes.size(); ++i) carryCut(unreadBoxes[i], lineBoxes.size() + i, false);

    // Whatever is neither a carried line nor background seen before is new.
    cv::Mat explained = backgroundSeen(last, lastText, frame, shift);
    for (const cv::Rect& target : targets) explained(target).setTo(255);
    for (const cv::Rect& target : cutTargets) explained(target).setTo(255);
    // Each area with something new.
    std::vector<cv::Rect> changes = unmarkedAreas(explained);

    // A change takes in every carried line whose margin it touches, and the
    // lines taken in take in those whose ink they reach, until none is left.
    // Only ink passes the change on: lines a few rows apart reach into each
    // other's margins, and through them a strip revealed by a scroll would
    // creep line by line over the whole page. Lines beside a change in other
    // columns (a sidebar, a table's other cells) stay carried.
    for (bool first = true;; first = false) {
        std::vector<cv::Rect> taken;
        for (size_t k = 0; k < plan.carried.size();) {
            const CarriedLine& line = plan.carried[k];
            const cv::Rect ink = (lineBoxes[line.index] + cv::Point(0, line.offset)) & whole;
            const cv::Rect& reach = first ? targets[k] : ink;
            if (std::none_of(changes.begin(), changes.end(), [&](const cv::Rect& c) { return !(c & reach).empty(); })) {
                ++k;
                continue;
            }
            taken.push_back(ink);
            plan.carried.erase(plan.carried.begin() + long(k));
            targets.erase(targets.begin() + long(k));
        }
        if (taken.empty()) break;
        changes.insert(changes.end(), taken.begin(), taken.end());
        changes = joinedWhereOverlapping(std::move(changes));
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
