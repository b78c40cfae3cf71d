#include "platform/vision/dot_runs.h"

#include <cstdlib>

#include "platform/vision/ink_blobs.h"

namespace vision {

namespace {

// An ellipsis or a prompt has three; two specks are as often the feet of a
// line cut by the frame's edge.
constexpr size_t leastDots = 3;
// A dot is at most this share of the crop's height, which holds a line's room:
// bold letters are as solid, but taller.
constexpr int dotsPerRoom = 4;

}  // namespace

std::vector<cv::Rect> dotRun(const cv::Mat& crop, cv::Rect box) {
    const std::vector<InkBlob> blobs = inkBlobs(crop, box);
    if (blobs.size() < leastDots) return {};
    const cv::Rect& first = blobs.front().box;
    const int slack = std::max(1, first.height / 3);
    std::vector<cv::Rect> dots;
    for (const InkBlob& blob : blobs) {
        const cv::Rect& dot = blob.box;
        if (!blob.solidAndSquare() || dot.height * dotsPerRoom > crop.rows || std::abs(dot.y - first.y) > slack ||
            std::abs(dot.br().y - first.br().y) > slack || dot.area() > 2 * first.area() ||
            2 * dot.area() < first.area() || (!dots.empty() && dot.x < dots.back().br().x))
            return {};
        dots.push_back(dot);
    }
    return dots;
}

}  // namespace vision
