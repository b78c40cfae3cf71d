/*
 * Reduces a luma plane to two small summaries and compares each with an earlier one: a grid of
 * single samples tells how much of the picture differs, a column of row means whether its content
 * slid up or down. Nothing is kept between calls, so the caller holds the earlier summaries. An
 * empty plane gives empty summaries, which count as a full change but never as a scroll.
 */
#include "matte/screentext/change.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace TextReader {

std::vector<std::uint8_t> grid(const cv::Mat& luma) {
    if (luma.empty()) return {};
    const int w = luma.cols, h = luma.rows;
    std::vector<std::uint8_t> cells(gridW * gridH, 0);
    for (int i = 0; i < gridH; ++i) {
        const std::uint8_t* row = luma.ptr<std::uint8_t>(std::min(h * i / gridH, h - 1));
        for (int j = 0; j < gridW; ++j) cells[i * gridW + j] = row[std::min(w * j / gridW, w - 1)];
    }
    return cells;
}

float changed(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& current) {
    if (previous.empty() || previous.size() != current.size()) return 1.0f;
    size_t count = 0;
    for (size_t i = 0; i < previous.size(); ++i)
        if (std::abs(int(previous[i]) - int(current[i])) > cellStep) ++count;
    return float(count) / float(previous.size());
}

std::vector<float> profile(const cv::Mat& luma) {
    if (luma.empty()) return {};
    const int w = luma.cols, h = luma.rows;
    std::vector<float> entries(profileRows, 0.0f);
    for (int i = 0; i < profileRows; ++i) {
        const std::uint8_t* row = luma.ptr<std::uint8_t>(std::min(h * i / profileRows, h - 1));
        int sum = 0;
        // Samples sit in the middle of their columns: at a width of 1920 they fall on pixels 15,
        // 45 and so on up to 1905.
        for (int j = 0; j < profileColumns; ++j)
            sum += row[std::min(w * j / profileColumns + w / (2 * profileColumns), w - 1)];
        entries[i] = float(sum) * (1.0f / profileColumns);
    }
    return entries;
}

namespace {

// Mean absolute difference of previous[l] and current[l + shift] over the
// pairs that exist, summed in index order in single precision.
float shiftedError(const std::vector<float>& previous, const std::vector<float>& current, int n, int shift) {
    float sum = 0.0f;
    int pairs = 0;
    for (int l = 0; l < n; ++l) {
        // A positive shift pairs an old entry with a lower one in the new profile, so it stands
        // for content that moved down.
        if (l + shift < 0 || l + shift >= n) continue;
        sum += std::fabs(previous[l] - current[l + shift]);
        ++pairs;
    }
    return pairs > 1 ? sum / float(pairs) : sum;
}

}  // namespace

bool scrolled(const std::vector<float>& previous, const std::vector<float>& current) {
    const int n = int(std::min(previous.size(), current.size()));
    // At least 180 entries and shifts of at most 60 leave 120 pairs or more behind each mean
    // compared below.
    if (n < profileRows / 2) return false;
    const float base = shiftedError(previous, current, n, 0);
    // On a nearly still picture the ratio test below would be decided by noise.
    if (base < 0.2f) return false;
    float best = base;
    int bestShift = 0;
    for (int s = -maxShift; s <= maxShift; ++s) {
        float mean = shiftedError(previous, current, n, s);
        if (mean < best) {
            best = mean;
            bestShift = s;
        }
    }
    // The best shift must more than halve the unshifted error: with a base of 6, a best of 2.9 is
    // a scroll and 3 is not.
    return bestShift != 0 && base > 2.0f * best;
}

}  // namespace TextReader
