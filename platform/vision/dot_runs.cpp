#include "platform/vision/dot_runs.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "platform/vision/grey_median.h"

namespace vision {

namespace {

// Ink is at least this much darker than the paper.
constexpr int inkContrast = 48;
// An ellipsis or a prompt has three; two specks are as often the feet of a
// line cut by the frame's edge.
constexpr int leastDots = 3;
// A dot fills at least this share of its box; letters far less.
constexpr double solidFill = 0.7;
// A dot is at most this share of the crop's height, which holds a line's room:
// bold letters are as solid, but taller.
constexpr int dotsPerRoom = 4;

}  // namespace

std::vector<cv::Rect> dotRun(const cv::Mat& crop, cv::Rect box) {
    box &= cv::Rect(0, 0, crop.cols, crop.rows);
    if (box.width < 2 || box.height < 2) return {};
    const int paper = greyMedian(crop).value_or(255);
    if (paper - inkContrast <= 0) return {};
    cv::Mat labels, stats, centres;
    const int count = cv::connectedComponentsWithStats(crop(box) < paper - inkContrast, labels, stats, centres, 8,
                                                       CV_32S);
    if (count <= leastDots) return {};
    std::vector<cv::Rect> dots;
    for (int i = 1; i < count; ++i) {
        const cv::Rect dot(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                           stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        if (dot.width < 2 || dot.height < 2 || dot.width > 2 * dot.height || dot.height > 2 * dot.width ||
            dot.height * dotsPerRoom > crop.rows ||
            stats.at<int>(i, cv::CC_STAT_AREA) < solidFill * dot.area())
            return {};
        dots.push_back(dot + box.tl());
    }
    std::sort(dots.begin(), dots.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
    const cv::Rect& first = dots.front();
    const int slack = std::max(1, first.height / 3);
    for (const cv::Rect& dot : dots)
        if (std::abs(dot.y - first.y) > slack || std::abs(dot.br().y - first.br().y) > slack ||
            dot.area() > 2 * first.area() || 2 * dot.area() < first.area())
            return {};
    for (size_t i = 1; i < dots.size(); ++i)
        if (dots[i].x < dots[i - 1].br().x) return {};
    return dots;
}

}  // namespace vision
