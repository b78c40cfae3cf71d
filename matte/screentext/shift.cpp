#include "matte/screentext/shift.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "matte/screentext/bands.h"
#include "matte/screentext/means.h"

namespace TextReader {

namespace {

// Rows are compared by the means of narrow column bands: cheap, and smooth
// enough that compression noise stays within the tolerance.
constexpr int bandsPerRow = 64;
constexpr int rowTolerance = 4 * bandsPerRow;  // summed over the bands
constexpr int leastContrast = 16;
// Shifts lining up at least this many tenths of the best one's rows are
// checked pixel by pixel, up to `mostCandidates` of them.
constexpr int nearlyAsMany = 8;
constexpr size_t mostCandidates = 8;
// A column changed when at least one of its pixels in this many did, of the
// rows sampled one in `sampledRows`.
constexpr int changedShare = 50, sampledRows = 4;

// Each row's means over `bands` column bands of equal width (which divides
// the picture's), rounded as OpenCV's area resize rounds them.
cv::Mat bandMeans(const cv::Mat& picture, int bands) {
    cv::Mat means(picture.rows, bands, CV_8UC1);
    const int width = picture.cols / bands;
    const float scale = 1.f / float(width);
#if CV_SIMD128
    // A band's last pixels short of a whole vector are summed from the vector
    // ending with them, the lanes before them masked out.
    constexpr int lanes = cv::v_uint8x16::nlanes;
    const int tail = width >= lanes ? width % lanes : 0;
    std::uint8_t keep[lanes];
    for (int i = 0; i < lanes; ++i) keep[i] = i < lanes - tail ? 0 : 255;
    const cv::v_uint8x16 tailMask = cv::v_load(keep);
#endif
    for (int y = 0; y < picture.rows; ++y) {
        const std::uint8_t* pixel = picture.ptr<std::uint8_t>(y);
        std::uint8_t* mean = means.ptr<std::uint8_t>(y);
        for (int k = 0; k < bands; ++k, pixel += width) {
            unsigned sum = 0;
            int x = 0;
#if CV_SIMD128
            for (; x + lanes <= width; x += lanes) sum += cv::v_reduce_sum(cv::v_load(pixel + x));
            if (tail) sum += cv::v_reduce_sum(cv::v_load(pixel + width - lanes) & tailMask), x = width;
#endif
            for (; x < width; ++x) sum += pixel[x];
            mean[k] = cv::saturate_cast<std::uint8_t>(int(sum) * scale);
        }
    }
    return means;
}

cv::Mat rowSignatures(const cv::Mat& frame) {
    if (frame.cols % bandsPerRow == 0) return bandMeans(frame, bandsPerRow);
    cv::Mat signatures;
    cv::resize(frame, signatures, cv::Size(bandsPerRow, frame.rows), 0, 0, cv::INTER_AREA);
    return signatures;
}

bool hasContent(const std::uint8_t* row) {
    auto [low, high] = std::minmax_element(row, row + bandsPerRow);
    return *high - *low >= leastContrast;
}

// Sums of `coarseBands` neighbouring signature bands: two rows whose sums
// differ by more than the tolerance cannot be alike band by band.
constexpr int coarseBands = 8;

cv::Mat coarseSignatures(const cv::Mat& signatures) {
    cv::Mat sums(signatures.rows, bandsPerRow / coarseBands, CV_16UC1);
    for (int y = 0; y < signatures.rows; ++y) {
        const std::uint8_t* band = signatures.ptr<std::uint8_t>(y);
        std::uint16_t* sum = sums.ptr<std::uint16_t>(y);
        for (int k = 0; k < sums.cols; ++k, band += coarseBands) {
            sum[k] = 0;
            for (int i = 0; i < coarseBands; ++i) sum[k] = std::uint16_t(sum[k] + band[i]);
        }
    }
    return sums;
}

// Each row's sum of its coarse sums.
std::vector<int> rowTotals(const cv::Mat& coarse) {
    std::vector<int> totals(size_t(coarse.rows), 0);
    for (int y = 0; y < coarse.rows; ++y) {
        const std::uint16_t* sum = coarse.ptr<std::uint16_t>(y);
        for (int k = 0; k < coarse.cols; ++k) totals[size_t(y)] += sum[k];
    }
    return totals;
}

bool mayBeAlike(const std::uint16_t* a, const std::uint16_t* b) {
    int difference = 0;
    for (int k = 0; k < bandsPerRow / coarseBands; ++k) difference += std::abs(int(a[k]) - int(b[k]));
    return difference <= rowTolerance;
}

bool alike(const std::uint8_t* a, const std::uint8_t* b) {
    int difference = 0;
    for (int i = 0; i < bandsPerRow; ++i)
        if ((difference += std::abs(int(a[i]) - int(b[i]))) > rowTolerance) return false;
    return true;
}

// Of the shifts that line up nearly as many rows as the best, the one whose
// smoothed pixels (`before`, `after`) agree best: repeated rows (a listing of
// alike entries) line up at several shifts by their coarse signatures, but
// only one moves every pixel where it belongs.
int settledByPixels(const cv::Mat& before, const cv::Mat& after, const std::vector<std::pair<int, int>>& candidates) {
    const int h = before.rows;
    int best = 0;
    double bestShare = 2;
    for (const auto& [shift, rows] : candidates) {
        const cv::Range to(std::max(0, shift), std::min(h, h + shift));
        cv::Mat difference;
        cv::absdiff(after.rowRange(to), before.rowRange(to.start - shift, to.end - shift), difference);
        const double share = double(cv::countNonZero(difference > pixelTolerance)) / double(difference.total());
        if (share < bestShare || (share == bestShare && std::abs(shift) < std::abs(best))) {
            bestShare = share;
            best = shift;
        }
    }
    return best;
}

// The shifts that line up nearly as many rows as the best, by the rows'
// signatures of the earlier frame (`before`) and the later one (`after`):
// most rows first, among equals in the order of the shifts, at most
// `mostCandidates`.
std::vector<std::pair<int, int>> candidateShifts(const cv::Mat& before, const cv::Mat& after) {
    const int h = before.rows;
    const cv::Mat coarseBefore = coarseSignatures(before), coarseAfter = coarseSignatures(after);
    std::vector<char> content(h);
    for (int y = 0; y < h; ++y) content[y] = hasContent(before.ptr<std::uint8_t>(y));

    // Each shift's count of rows that may line up, from the coarse signatures:
    // never fewer than line up. Shifts are counted exactly from the likeliest
    // on, until no shift left can come near the best.
    const int leastRows = std::max(8, h / 100);
    // Rows of content that the rows `shift` further down match.
    const auto rowsLinedUp = [&](int shift) {
        int rows = 0;
        for (int y = std::max(0, shift); y < std::min(h, h + shift); ++y)
            if (content[y - shift] && alike(after.ptr<std::uint8_t>(y), before.ptr<std::uint8_t>(y - shift))) ++rows;
        return rows;
    };
    // Rows whose totals differ by more than the tolerance cannot be alike by
    // their coarse sums either, so only the pairs of rows with near totals
    // are compared: the later rows in the order of their totals.
    const std::vector<int> totalsBefore = rowTotals(coarseBefore), totalsAfter = rowTotals(coarseAfter);
    std::vector<int> byTotal(size_t(h), 0);
    for (int y = 0; y < h; ++y) byTotal[size_t(y)] = y;
    std::sort(byTotal.begin(), byTotal.end(), [&](int a, int b) { return totalsAfter[size_t(a)] < totalsAfter[size_t(b)]; });
    std::vector<int> mayLineUp(size_t(h + 1), 0);  // by shift + h / 2
    for (int from = 0; from < h; ++from) {
        if (!content[from]) continue;
        const int total = totalsBefore[size_t(from)];
        auto near = std::lower_bound(byTotal.begin(), byTotal.end(), total - rowTolerance,
                                     [&](int y, int least) { return totalsAfter[size_t(y)] < least; });
        for (; near != byTotal.end() && totalsAfter[size_t(*near)] <= total + rowTolerance; ++near) {
            const int shift = *near - from;
            if (shift != 0 && std::abs(shift) <= h / 2 &&
                mayBeAlike(coarseAfter.ptr<std::uint16_t>(*near), coarseBefore.ptr<std::uint16_t>(from)))
                ++mayLineUp[size_t(shift + h / 2)];
        }
    }
    std::vector<std::pair<int, int>> bounds;  // shift, rows at most
    for (int shift = -h / 2; shift <= h / 2; ++shift) {
        const int rows = mayLineUp[size_t(shift + h / 2)];
        if (rows >= leastRows) bounds.emplace_back(shift, rows);
    }
    std::stable_sort(bounds.begin(), bounds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::pair<int, int>> fits;  // shift, rows lined up
    int bestRows = 0;
    for (const auto& [shift, most] : bounds) {
        if (most * 10 < bestRows * nearlyAsMany) break;
        int rows = rowsLinedUp(shift);
        if (rows < leastRows) continue;
        fits.emplace_back(shift, rows);
        bestRows = std::max(bestRows, rows);
    }
    std::vector<std::pair<int, int>> candidates;
    for (const auto& fit : fits)
        if (fit.second * 10 >= bestRows * nearlyAsMany) candidates.push_back(fit);
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (candidates.size() > mostCandidates) candidates.resize(mostCandidates);
    return candidates;
}

// The frame with the columns of `covers` painted `shade`.
cv::Mat covered(const cv::Mat& frame, const std::vector<cv::Range>& covers, const cv::Scalar& shade) {
    cv::Mat copy = frame.clone();
    for (const cv::Range& columns : covers) copy.colRange(columns).setTo(shade);
    return copy;
}

// rowSignatures(covered(frame, covers, shade)), from the frame's own
// signatures: when the bands are whole columns, only those a cover reaches
// into are made again, each from its own columns.
cv::Mat coveredSignatures(const cv::Mat& frame, const cv::Mat& signatures, const std::vector<cv::Range>& covers,
                          const cv::Scalar& shade) {
    if (frame.cols % bandsPerRow != 0) return rowSignatures(covered(frame, covers, shade));
    const int width = frame.cols / bandsPerRow;
    // Per band: its means down the rows when a cover reaches into it, empty when none does.
    std::vector<cv::Mat> made(bandsPerRow);
    cv::Mat flat;  // the mean of a wholly covered band's row
    for (int k = 0; k < bandsPerRow; ++k) {
        const cv::Range band(k * width, (k + 1) * width);
        std::vector<cv::Range> inBand;
        int coveredColumns = 0;
        for (const cv::Range& columns : covers) {
            const cv::Range overlap = columns & band;
            if (overlap.empty()) continue;
            inBand.push_back(cv::Range(overlap.start - band.start, overlap.end - band.start));
            coveredColumns += overlap.size();
        }
        if (inBand.empty()) continue;
        if (coveredColumns < width) {
            made[size_t(k)] = bandMeans(covered(frame.colRange(band), inBand, shade), 1);
            continue;
        }
        if (flat.empty()) flat = bandMeans(cv::Mat(1, width, CV_8UC1, shade), 1);
        made[size_t(k)] = flat;
    }
    cv::Mat result = signatures.clone();
    for (int y = 0; y < frame.rows; ++y) {
        std::uint8_t* means = result.ptr<std::uint8_t>(y);
        for (int k = 0; k < bandsPerRow; ++k) {
            const cv::Mat& column = made[size_t(k)];
            if (!column.empty()) means[k] = column.at<std::uint8_t>(column.rows == 1 ? 0 : y);
        }
    }
    return result;
}

// The rows cv::resize with INTER_NEAREST keeps when it shrinks the frame to
// `count` rows of the same width, copied whole rather than pixel by pixel.
cv::Mat rowsPicked(const cv::Mat& frame, int count) {
    cv::Mat picked(count, frame.cols, frame.type());
    const double step = 1. / (double(count) / frame.rows);
    for (int y = 0; y < count; ++y) frame.row(std::min(cvFloor(y * step), frame.rows - 1)).copyTo(picked.row(y));
    return picked;
}

}  // namespace

ShiftView shiftView(const cv::Mat& frame) {
    return {smoothed(frame), rowSignatures(frame), means3x3(rowsPicked(frame, std::max(1, frame.rows / sampledRows)))};
}

int contentShift(const cv::Mat& earlier, const ShiftView& earlierView, const cv::Mat& later,
                 const ShiftView& laterView) {
    if (earlier.rows < 2 || earlier.size() != later.size()) return 0;
    // Columns that did not change (a fixed sidebar beside a scrolled pane)
    // tell nothing of the shift and hide it: only those from the first to
    // the last that changed are lined up. Changes are looked for on the
    // sampled rows, smoothed as elsewhere against compression noise.
    cv::Mat changed, perColumn;
    cv::absdiff(earlierView.sampled, laterView.sampled, changed);
    cv::reduce(changed > pixelTolerance, perColumn, 0, cv::REDUCE_SUM, CV_32S);
    const int leastChanged = std::max(2, changed.rows / changedShare);
    int first = earlier.cols, last = -1;
    for (int x = 0; x < earlier.cols; ++x)
        if (perColumn.at<int>(x) >= leastChanged * 255) first = std::min(first, x), last = x;
    // No column seen changed (the samples may miss a shift by a row) or all
    // of them: the whole width is lined up.
    if (last < 0 || (first == 0 && last == earlier.cols - 1)) {
        const auto candidates = candidateShifts(earlierView.signatures, laterView.signatures);
        if (candidates.size() <= 1) return candidates.empty() ? 0 : candidates[0].first;
        return settledByPixels(earlierView.smooth, laterView.smooth, candidates);
    }
    // Covered with one flat shade, their mean, rather than cut off: a row is
    // then compared in bands as wide as ever (narrower ones would let
    // compression noise through), and the cover adds no contrast of its own.
    std::vector<cv::Range> covers;
    for (const cv::Range& columns : {cv::Range(0, first), cv::Range(last + 1, earlier.cols)})
        if (!columns.empty()) covers.push_back(columns);
    double sum = 0;
    int coveredColumns = 0;
    for (const cv::Range& columns : covers) sum += cv::sum(earlier.colRange(columns))[0], coveredColumns += columns.size();
    const cv::Scalar shade(sum / double(earlier.rows * coveredColumns));
    const auto candidates = candidateShifts(coveredSignatures(earlier, earlierView.signatures, covers, shade),
                                            coveredSignatures(later, laterView.signatures, covers, shade));
    if (candidates.size() <= 1) return candidates.empty() ? 0 : candidates[0].first;
    return settledByPixels(smoothed(covered(earlier, covers, shade)), smoothed(covered(later, covers, shade)),
                           candidates);
}

}  // namespace TextReader
