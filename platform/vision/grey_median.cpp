/*
 * Counts pixels into 256 grey levels and walks up them, so no pixels are sorted.
 */
#include "platform/vision/grey_median.h"

#include <cstdint>

namespace vision {

std::optional<int> greyMedian(const cv::Mat& grey, const cv::Mat& skip) {
    int histogram[256] = {};
    int counted = 0;
    for (int y = 0; y < grey.rows; ++y) {
        const std::uint8_t* p = grey.ptr<std::uint8_t>(y);
        const std::uint8_t* skipped = skip.empty() ? nullptr : skip.ptr<std::uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x)
            if (!skipped || !skipped[x]) ++histogram[p[x]], ++counted;
    }
    int seen = 0;
    // Strictly more than half: with an even count the upper middle value wins, so 10 and 20 give
    // 20.
    for (int v = 0; v < 256; ++v)
        if ((seen += histogram[v]) * 2 > counted) return v;
    return std::nullopt;
}

}  // namespace vision
