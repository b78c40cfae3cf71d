#include "matte/screentext/shift.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

namespace TextReader {

namespace {

// Rows are compared by the means of narrow column bands: cheap, and smooth
// enough that compression noise stays within the tolerance.
constexpr int bandsPerRow = 64;
constexpr int rowTolerance = 4 * bandsPerRow;  // summed over the bands
constexpr int leastContrast = 16;

cv::Mat rowSignatures(const cv::Mat& frame) {
    cv::Mat signatures;
    cv::resize(frame, signatures, cv::Size(bandsPerRow, frame.rows), 0, 0, cv::INTER_AREA);
    return signatures;
}

bool hasContent(const std::uint8_t* row) {
    auto [low, high] = std::minmax_element(row, row + bandsPerRow);
    return *high - *low >= leastContrast;
}

bool alike(const std::uint8_t* a, const std::uint8_t* b) {
    int difference = 0;
    for (int i = 0; i < bandsPerRow; ++i)
        if ((difference += std::abs(int(a[i]) - int(b[i]))) > rowTolerance) return false;
    return true;
}

}  // namespace

int contentShift(const cv::Mat& earlier, const cv::Mat& later) {
    const int h = earlier.rows;
    if (h < 2 || earlier.size() != later.size()) return 0;
    cv::Mat before = rowSignatures(earlier), after = rowSignatures(later);
    std::vector<char> content(h);
    for (int y = 0; y < h; ++y) content[y] = hasContent(before.ptr<std::uint8_t>(y));

    const int leastRows = std::max(8, h / 100);
    int best = 0, bestRows = leastRows - 1;
    for (int shift = -h / 2; shift <= h / 2; ++shift) {
        if (shift == 0) continue;
        int rows = 0;
        for (int y = std::max(0, shift); y < std::min(h, h + shift); ++y)
            if (content[y - shift] && alike(after.ptr<std::uint8_t>(y), before.ptr<std::uint8_t>(y - shift))) ++rows;
        if (rows > bestRows) {
            bestRows = rows;
            best = shift;
        }
    }
    return best;
}

}  // namespace TextReader
