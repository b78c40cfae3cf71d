#include "platform/vision/instances.h"

#include <algorithm>
#include <numeric>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/refine.h"

namespace vision {

namespace {

// Regions smaller than this share of the map are specks.
constexpr double speck = 0.003;
// A detection belongs to a region when the region fills this share of its box.
constexpr double belongs = 0.25;
// The finest working size of the refined mask.
constexpr int refineSide = 1024;

cv::Rect inMap(const cv::Rect2f& pixels, cv::Size picture, int side) {
    float sx = static_cast<float>(side) / picture.width, sy = static_cast<float>(side) / picture.height;
    cv::Rect box(cv::Point(static_cast<int>(pixels.x * sx), static_cast<int>(pixels.y * sy)),
                 cv::Point(static_cast<int>(std::ceil((pixels.x + pixels.width) * sx)),
                           static_cast<int>(std::ceil((pixels.y + pixels.height) * sy))));
    return box & cv::Rect(0, 0, side, side);
}

// The middle half of a box each way: where its own object surely is.
cv::Rect core(const cv::Rect& box) {
    return cv::Rect(box.x + box.width / 4, box.y + box.height / 4, std::max(1, box.width / 2),
                    std::max(1, box.height / 2));
}

// Splits one region between the boxes on it: seeds where exactly one box's
// core lies, grown by watershed over the picture; leftovers go to the box
// whose centre is nearest relative to its size. Empty when a part would be a speck.
std::vector<cv::Mat> split(const cv::Mat& region, const std::vector<cv::Rect>& boxes, const cv::Mat& smallBgr,
                           int minimum) {
    cv::Mat markers(region.size(), CV_32S, cv::Scalar(0));
    markers.setTo(1, region == 0);
    cv::Mat count(region.size(), CV_8U, cv::Scalar(0));
    for (const cv::Rect& box : boxes) count(core(box)) += 1;
    for (size_t i = 0; i < boxes.size(); ++i) {
        cv::Mat seed(region.size(), CV_8U, cv::Scalar(0));
        seed(core(boxes[i])).setTo(255);
        seed &= (count == 1) & region;
        if (cv::countNonZero(seed) == 0) return {};
        markers.setTo(static_cast<int>(i) + 2, seed);
    }
    cv::watershed(smallBgr, markers);
    std::vector<cv::Mat> parts(boxes.size());
    for (cv::Mat& part : parts) part = cv::Mat(region.size(), CV_8U, cv::Scalar(0));
    for (int y = 0; y < region.rows; ++y) {
        for (int x = 0; x < region.cols; ++x) {
            if (!region.at<uchar>(y, x)) continue;
            int owner = markers.at<int>(y, x) - 2;
            if (owner < 0) {
                double nearest = 1e30;
                for (size_t i = 0; i < boxes.size(); ++i) {
                    const cv::Rect& b = boxes[i];
                    double dx = (x - (b.x + b.width / 2.0)) / std::max(1, b.width);
                    double dy = (y - (b.y + b.height / 2.0)) / std::max(1, b.height);
                    if (dx * dx + dy * dy < nearest) {
                        nearest = dx * dx + dy * dy;
                        owner = static_cast<int>(i);
                    }
                }
            }
            parts[owner].at<uchar>(y, x) = 255;
        }
    }
    for (const cv::Mat& part : parts)
        if (cv::countNonZero(part) < minimum) return {};
    return parts;
}

class Observation : public InstanceObservation {
public:
    Observation(cv::Mat bgr, cv::Mat saliency, cv::Mat labels)
        : bgr_(std::move(bgr)), saliency_(std::move(saliency)), labels_(std::move(labels)) {
        double highest = 0;
        cv::minMaxLoc(labels_, nullptr, &highest);
        present_.resize(static_cast<size_t>(highest));
        std::iota(present_.begin(), present_.end(), 1);
    }

    const cv::Mat& instanceMask() const override { return labels_; }
    const std::vector<int>& allInstances() const override { return present_; }

    cv::Mat scaledMask(const std::set<int>& labels) const override {
        // The soft saliency around the chosen instances, none of the others'.
        cv::Mat chosen(labels_.size(), CV_8U, cv::Scalar(0));
        for (int label : labels) chosen.setTo(255, labels_ == label);
        int grow = std::max(2, labels_.cols / 100);
        cv::Mat around;
        cv::dilate(chosen, around, cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * grow + 1, 2 * grow + 1}));
        around &= (labels_ == 0) | chosen;
        cv::Mat soft = cv::Mat::zeros(saliency_.size(), CV_32F);
        saliency_.copyTo(soft, around);
        return refineMask(soft, bgr_, refineSide);
    }

    cv::Mat maskedImage(const std::set<int>& labels) const override {
        // One pass into the result: a photo's channels split apart would cost
        // as much memory again.
        const cv::Mat parts[] = {bgr_, scaledMask(labels)};
        const int fromTo[] = {0, 0, 1, 1, 2, 2, 3, 3};
        cv::Mat bgra(bgr_.size(), CV_8UC4);
        cv::mixChannels(parts, 2, &bgra, 1, fromTo, 4);
        return bgra;
    }

private:
    cv::Mat bgr_, saliency_, labels_;
    std::vector<int> present_;
};

}  // namespace

cv::Mat labelInstances(const cv::Mat& saliency, const cv::Mat& bgr, const std::vector<Detection>& detections) {
    int side = saliency.cols;
    int minimum = std::max(4, static_cast<int>(speck * saliency.total()));
    cv::Mat solid = saliency > foreground, components;
    int count = cv::connectedComponents(solid, components, 8, CV_32S);
    cv::Mat smallBgr;
    cv::resize(bgr, smallBgr, saliency.size(), 0, 0, cv::INTER_AREA);

    std::vector<Detection> objects = suppressOverlaps(detections, 0.6f);  // one box per object, whatever its class
    std::vector<cv::Mat> regions;
    for (int c = 1; c < count; ++c) {
        cv::Mat region = components == c;
        int area = cv::countNonZero(region);
        if (area < minimum) continue;
        std::vector<cv::Rect> boxes;
        for (const Detection& d : objects) {
            cv::Rect box = inMap(d.box, bgr.size(), side);
            if (box.area() > 0 && cv::countNonZero(region(box)) >= belongs * box.area()) boxes.push_back(box);
        }
        std::vector<cv::Mat> parts = boxes.size() >= 2 ? split(region, boxes, smallBgr, minimum) : std::vector<cv::Mat>{};
        if (parts.empty()) parts.push_back(region);
        regions.insert(regions.end(), parts.begin(), parts.end());
    }
    std::stable_sort(regions.begin(), regions.end(),
                     [](const cv::Mat& a, const cv::Mat& b) { return cv::countNonZero(a) > cv::countNonZero(b); });
    cv::Mat labels(saliency.size(), CV_8U, cv::Scalar(0));
    for (size_t i = 0; i < regions.size() && i < 255; ++i) labels.setTo(static_cast<int>(i) + 1, regions[i]);
    return labels;
}

std::shared_ptr<const InstanceObservation> makeObservation(cv::Mat bgr, cv::Mat saliency, cv::Mat labels) {
    if (cv::countNonZero(labels) == 0) return nullptr;
    return std::make_shared<Observation>(std::move(bgr), std::move(saliency), std::move(labels));
}

}  // namespace vision
