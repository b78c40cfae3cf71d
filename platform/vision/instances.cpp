#include "platform/vision/instances.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/refine.h"

namespace vision {

namespace {

// Salient regions no object explains smaller than this share of the map are
// specks; objects, found with confidence, may be smaller.
constexpr double speck = 0.003, objectSpeck = 0.0005;
// A salient region lying at least this much in objects' boxes is theirs.
constexpr double explained = 0.5;
// A detector's box is a guess: limbs and tails may stick out of it by this
// share of its size on each side.
constexpr float reachMargin = 0.2f;
// The finest working size of the refined mask.
constexpr int refineSide = 1024;

cv::Rect grown(const cv::Rect& box, float share) {
    int mx = static_cast<int>(std::lround(box.width * share)), my = static_cast<int>(std::lround(box.height * share));
    return {box.x - mx, box.y - my, box.width + 2 * mx, box.height + 2 * my};
}

// How far a pixel lies from a box's centre, relative to the box's size.
float offCentre(const cv::Rect& box, int x, int y) {
    float dx = (x + 0.5f - (box.x + box.width / 2.0f)) / static_cast<float>(std::max(1, box.width));
    float dy = (y + 0.5f - (box.y + box.height / 2.0f)) / static_cast<float>(std::max(1, box.height));
    return dx * dx + dy * dy;
}

// The largest 8-connected part of a mask; empty where the mask is.
cv::Mat largestPart(const cv::Mat& mask) {
    cv::Mat components, stats, centres;
    int count = cv::connectedComponentsWithStats(mask, components, stats, centres, 8, CV_32S);
    int best = 0;
    for (int c = 1; c < count; ++c)
        if (best == 0 || stats.at<int>(c, cv::CC_STAT_AREA) > stats.at<int>(best, cv::CC_STAT_AREA)) best = c;
    return best == 0 ? cv::Mat::zeros(mask.size(), CV_8U) : cv::Mat(components == best);
}

// Each covered pixel's object (-1 where none covers it): where several cover
// a pixel, grown by watershed over the picture from what each alone covers,
// else the nearest.
cv::Mat partOverlaps(const cv::Mat& bgr, const std::vector<cv::Mat>& covers, const cv::Mat& claims,
                     const cv::Mat& nearest) {
    if (cv::countNonZero(claims > 1) == 0) return nearest;
    cv::Mat markers(claims.size(), CV_32S, cv::Scalar(1));  // 1: background
    markers.setTo(0, claims > 0);
    for (size_t i = 0; i < covers.size(); ++i) {
        cv::Mat seed = covers[i] & (claims == 1);
        if (cv::countNonZero(seed) == 0) seed = covers[i] & (nearest == static_cast<int>(i));
        markers.setTo(static_cast<int>(i) + 2, seed);
    }
    cv::Mat smallBgr;
    cv::resize(bgr, smallBgr, claims.size(), 0, 0, cv::INTER_AREA);
    cv::watershed(smallBgr, markers);
    cv::Mat owner(claims.size(), CV_32S, cv::Scalar(-1));
    for (int y = 0; y < owner.rows; ++y)
        for (int x = 0; x < owner.cols; ++x) {
            if (!claims.at<uchar>(y, x)) continue;
            int grown = markers.at<int>(y, x) - 2;
            bool covered = grown >= 0 && covers[static_cast<size_t>(grown)].at<uchar>(y, x);
            owner.at<int>(y, x) = covered ? grown : nearest.at<int>(y, x);
        }
    return owner;
}

class Observation : public InstanceObservation {
public:
    Observation(cv::Mat bgr, Instances instances)
        : bgr_(std::move(bgr)), soft_(std::move(instances.soft)), labels_(std::move(instances.labels)) {
        double highest = 0;
        cv::minMaxLoc(labels_, nullptr, &highest);
        present_.resize(static_cast<size_t>(highest));
        std::iota(present_.begin(), present_.end(), 1);
    }

    const cv::Mat& instanceMask() const override { return labels_; }
    const std::vector<int>& allInstances() const override { return present_; }

    cv::Mat scaledMask(const std::set<int>& labels) const override {
        // The soft map around the chosen instances, none of the others'.
        cv::Mat chosen(labels_.size(), CV_8U, cv::Scalar(0));
        for (int label : labels) chosen.setTo(255, labels_ == label);
        int grow = std::max(2, labels_.cols / 100);
        cv::Mat around;
        cv::dilate(chosen, around, cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * grow + 1, 2 * grow + 1}));
        around &= (labels_ == 0) | chosen;
        cv::Mat soft = cv::Mat::zeros(soft_.size(), CV_32F);
        soft_.copyTo(soft, around);
        return refineMask(soft, bgr_, refineSide);
    }

private:
    cv::Mat bgr_, soft_, labels_;
    std::vector<int> present_;
};

}  // namespace

Instances labelInstances(const cv::Mat& saliency, const cv::Mat& bgr, const std::vector<Outline>& outlines) {
    cv::Rect map(0, 0, saliency.cols, saliency.rows);
    cv::Mat soft = saliency.clone(), inBoxes(saliency.size(), CV_8U, cv::Scalar(0));
    std::vector<cv::Rect> reaches;
    for (const Outline& outline : outlines) {
        reaches.push_back(grown(outline.box, reachMargin) & outline.area & map);
        soft(reaches.back()).setTo(0);  // the object's own outline says better what is there
        inBoxes(outline.box & map).setTo(255);
    }

    // Pixels one outline covers are that object's; where several cover a
    // pixel, the picture's own edges decide, each object growing from what it
    // alone covers. Where that says nothing the object goes whose box centre
    // is nearest relative to its size.
    cv::Mat claims(saliency.size(), CV_8U, cv::Scalar(0));
    cv::Mat nearest(saliency.size(), CV_32S, cv::Scalar(-1));
    cv::Mat nearestOffCentre(saliency.size(), CV_32F, cv::Scalar(std::numeric_limits<float>::max()));
    std::vector<cv::Mat> covers;
    for (size_t i = 0; i < outlines.size(); ++i) {
        const Outline& outline = outlines[i];
        const cv::Rect& reach = reaches[i];
        covers.emplace_back(saliency.size(), CV_8U, cv::Scalar(0));
        cv::Rect box = outline.box & outline.area;
        // A missed object: the picture's saliency inside the box stands in.
        bool missed = faint(outline);
        for (int y = reach.y; y < reach.br().y; ++y) {
            const float* probability = outline.probability.ptr<float>(y - outline.area.y) - outline.area.x;
            float* softRow = soft.ptr<float>(y);
            for (int x = reach.x; x < reach.br().x; ++x) {
                float p = probability[x];
                if (missed && box.contains({x, y})) p = std::max(p, saliency.at<float>(y, x));
                softRow[x] = std::max(softRow[x], p);
                if (p <= foreground) continue;
                covers[i].at<uchar>(y, x) = 255;
                claims.at<uchar>(y, x) = cv::saturate_cast<uchar>(claims.at<uchar>(y, x) + 1);
                float off = offCentre(outline.box, x, y);
                if (off < nearestOffCentre.at<float>(y, x)) {
                    nearestOffCentre.at<float>(y, x) = off;
                    nearest.at<int>(y, x) = static_cast<int>(i);
                }
            }
        }
    }
    cv::Mat owner = partOverlaps(bgr, covers, claims, nearest);

    std::vector<cv::Mat> regions;
    cv::Mat claimed(saliency.size(), CV_8U, cv::Scalar(0));
    int objectMinimum = std::max(4, static_cast<int>(objectSpeck * saliency.total()));
    for (size_t i = 0; i < outlines.size(); ++i) {
        cv::Mat part = largestPart(owner == static_cast<int>(i));
        if (cv::countNonZero(part) < objectMinimum) continue;
        claimed |= part;
        regions.push_back(part);
    }

    const size_t objects = regions.size();
    int minimum = std::max(4, static_cast<int>(speck * saliency.total()));
    cv::Mat salient = (saliency > foreground) & ~claimed, components;
    int count = cv::connectedComponents(salient, components, 8, CV_32S);
    for (int c = 1; c < count; ++c) {
        cv::Mat region = components == c;
        int area = cv::countNonZero(region);
        if (area < minimum || cv::countNonZero(region & inBoxes) >= explained * area) continue;
        cv::Mat surer;
        cv::max(soft, saliency, surer);
        surer.copyTo(soft, region);
        // A smaller salient part hanging on an object (a bag, an arm its box
        // cut off) belongs to it.
        cv::Mat around;
        cv::dilate(region, around, cv::Mat());
        size_t bearer = objects;
        int longestBorder = 0;
        for (size_t i = 0; i < objects; ++i) {
            int border = cv::countNonZero(around & regions[i]);
            if (border > longestBorder) longestBorder = border, bearer = i;
        }
        if (bearer < objects && area < cv::countNonZero(regions[bearer])) regions[bearer] |= region;
        else regions.push_back(region);
    }

    std::stable_sort(regions.begin(), regions.end(),
                     [](const cv::Mat& a, const cv::Mat& b) { return cv::countNonZero(a) > cv::countNonZero(b); });
    cv::Mat labels(saliency.size(), CV_8U, cv::Scalar(0));
    for (size_t i = 0; i < regions.size() && i < 255; ++i) labels.setTo(static_cast<int>(i) + 1, regions[i]);
    return {labels, soft};
}

std::shared_ptr<const InstanceObservation> makeObservation(cv::Mat bgr, Instances instances) {
    if (cv::countNonZero(instances.labels) == 0) return nullptr;
    return std::make_shared<Observation>(std::move(bgr), std::move(instances));
}

}  // namespace vision
