#include "matte/screentext/means.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

namespace TextReader {

namespace {

// Index i of n reflected into [0, n) as cv::BORDER_REFLECT_101 does, for i
// at most one outside.
int reflected(int i, int n) {
    if (i < 0) return std::min(1, n - 1);
    if (i >= n) return std::max(n - 2, 0);
    return i;
}

// sums[x] = above[x] + row[x] + below[x] for x < width.
void addRows(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below, std::uint16_t* sums,
             int width) {
    int x = 0;
    constexpr int lanes = cv::v_uint8::nlanes, half = cv::v_uint16::nlanes;
    for (; x + lanes <= width; x += lanes) {
        cv::v_uint16 a0, a1, b0, b1, c0, c1;
        cv::v_expand(cv::vx_load(above + x), a0, a1);
        cv::v_expand(cv::vx_load(row + x), b0, b1);
        cv::v_expand(cv::vx_load(below + x), c0, c1);
        cv::v_store(sums + x, a0 + b0 + c0);
        cv::v_store(sums + x + half, a1 + b1 + c1);
    }
    for (; x < width; ++x) sums[x] = std::uint16_t(above[x] + row[x] + below[x]);
}

// means[x] = (sums[x] + sums[x + 1] + sums[x + 2]) / 9, rounded, for x < width.
void meanAcross(const std::uint16_t* sums, std::uint8_t* means, int width) {
    // The 9 pixels add up to at most 2295, where (s + 4) * 7282 >> 16 is
    // exactly (s + 4) / 9.
    constexpr int ninth = 7282;
    const cv::v_uint16 rounding = cv::vx_setall_u16(4), scale = cv::vx_setall_u16(ninth);
    const auto mean = [&](int at) {
        return cv::v_mul_hi(cv::vx_load(sums + at) + cv::vx_load(sums + at + 1) + cv::vx_load(sums + at + 2) + rounding,
                            scale);
    };
    int x = 0;
    constexpr int half = cv::v_uint16::nlanes;
    for (; x + 2 * half <= width; x += 2 * half) cv::v_store(means + x, cv::v_pack(mean(x), mean(x + half)));
    for (; x < width; ++x) means[x] = std::uint8_t((sums[x] + sums[x + 1] + sums[x + 2] + 4) * ninth >> 16);
}

}  // namespace

cv::Mat means3x3(const cv::Mat& picture) {
    CV_Assert(picture.type() == CV_8UC1);
    cv::Mat result(picture.size(), CV_8UC1);
    const int width = picture.cols, height = picture.rows;
    if (picture.empty()) return result;
    // One row's sums down three rows, with the reflected column on either side.
    std::vector<std::uint16_t> sums(size_t(width) + 2);
    std::uint16_t* inside = sums.data() + 1;
    for (int y = 0; y < height; ++y) {
        addRows(picture.ptr<std::uint8_t>(reflected(y - 1, height)), picture.ptr<std::uint8_t>(y),
                picture.ptr<std::uint8_t>(reflected(y + 1, height)), inside, width);
        sums.front() = inside[reflected(-1, width)];
        sums.back() = inside[reflected(width, width)];
        meanAcross(sums.data(), result.ptr<std::uint8_t>(y), width);
    }
    return result;
}

}  // namespace TextReader
