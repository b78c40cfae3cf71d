#include "platform/vision/median_filter.h"

#include <array>
#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

namespace vision {

cv::Mat medianFiltered(const cv::Mat& grey, int size) {
    CV_Assert(grey.type() == CV_8UC1 && size % 2 == 1 && size > 16 && size <= 32);
    const int reach = size / 2, rank = size * size / 2;  // the median is the value at `rank` in order
    cv::Mat padded;
    cv::copyMakeBorder(grey, padded, reach, reach, reach, reach, cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
    // Row x holds column x of the padded picture: a window's column is `size` bytes in a row.
    const cv::Mat columns = padded.t();
    cv::Mat median(grey.size(), CV_8UC1);
    for (int y = 0; y < grey.rows; ++y) {
        std::array<int, 256> count{};
        for (int c = 0; c < size; ++c) {
            const std::uint8_t* column = columns.ptr<std::uint8_t>(c) + y;
            for (int i = 0; i < size; ++i) ++count[column[i]];
        }
        // `below` counts the window's values under `m`; m is the median when
        // below <= rank < below + count[m].
        int m = 0, below = 0;
        while (below + count[size_t(m)] <= rank) below += count[size_t(m++)];
        std::uint8_t* out = median.ptr<std::uint8_t>(y);
        out[0] = std::uint8_t(m);
        for (int x = 1; x < grey.cols; ++x) {
            const std::uint8_t* gone = columns.ptr<std::uint8_t>(x - 1) + y;
            const std::uint8_t* come = columns.ptr<std::uint8_t>(x - 1 + size) + y;
            // The places where the leaving and the coming column differ, one
            // bit each, from two overlapping 16-byte compares.
            unsigned differ = unsigned(cv::v_signmask(cv::v_load(gone) != cv::v_load(come))) |
                              unsigned(cv::v_signmask(cv::v_load(gone + size - 16) != cv::v_load(come + size - 16)))
                                  << (size - 16);
            if (differ) {
                for (; differ; differ &= differ - 1) {
                    const int i = __builtin_ctz(differ), a = gone[i], b = come[i];
                    --count[size_t(a)];
                    ++count[size_t(b)];
                    below += int(b < m) - int(a < m);
                }
                while (below > rank) below -= count[size_t(--m)];
                while (below + count[size_t(m)] <= rank) below += count[size_t(m++)];
            }
            out[x] = std::uint8_t(m);
        }
    }
    return median;
}

}  // namespace vision
