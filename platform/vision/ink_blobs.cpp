#include "platform/vision/ink_blobs.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "platform/vision/grey_median.h"

namespace vision {

namespace {

// Ink is at least this much darker than the paper.
constexpr int inkContrast = 48;
// A solid blob fills at least this share of its box; letters far less.
constexpr double solidFill = 0.7;

}  // namespace

bool InkBlob::solidAndSquare() const {
    return box.width >= 2 && box.height >= 2 && box.width <= 2 * box.height && box.height <= 2 * box.width &&
           area >= solidFill * box.area();
}

std::vector<InkBlob> inkBlobs(const cv::Mat& crop, cv::Rect box) {
    box &= cv::Rect(0, 0, crop.cols, crop.rows);
    if (box.empty()) return {};
    const int paper = greyMedian(crop).value_or(255);
    if (paper - inkContrast <= 0) return {};
    cv::Mat labels, stats, centres;
    const int count =
        cv::connectedComponentsWithStats(crop(box) < paper - inkContrast, labels, stats, centres, 8, CV_32S);
    std::vector<InkBlob> blobs;
    for (int i = 1; i < count; ++i)
        blobs.push_back({cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                                  stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT)) +
                             box.tl(),
                         stats.at<int>(i, cv::CC_STAT_AREA)});
    std::sort(blobs.begin(), blobs.end(), [](const InkBlob& a, const InkBlob& b) { return a.box.x < b.box.x; });
    return blobs;
}

}  // namespace vision
