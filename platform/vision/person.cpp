#include "platform/vision/person.h"

#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/objects.h"
#include "platform/vision/refine.h"
#include "platform/vision/upright.h"

namespace vision {

namespace {

constexpr int side = 256;
// Frame-to-frame changes smaller than this are flicker and get averaged.
constexpr float flicker = 0.25f;
// A second look pays only when the person fills less of the frame than this.
constexpr double closeEnough = 0.6;
// People move little between detections; the margin around each box covers that.
constexpr int framesPerDetection = 10;
constexpr double boxMargin = 0.15;
// A person box larger than this share of the frame is a close-up: the model
// was made for the whole frame then.
constexpr double closeUp = 0.3;

cv::Size fitted(cv::Size size, int longest) {
    double scale = std::min(1.0, static_cast<double>(longest) / std::max(size.width, size.height));
    return {std::max(1, static_cast<int>(size.width * scale)), std::max(1, static_cast<int>(size.height * scale))};
}

// The person boxes of the frame, each grown by a margin, in pixels.
std::vector<cv::Rect> personCrops(OnnxModel& nanodet, const cv::Mat& bgr) {
    std::vector<cv::Rect> crops;
    for (const Detection& d : detectObjects(nanodet, bgr).detections) {
        if (d.label != personLabel) continue;
        float mx = d.box.width * boxMargin, my = d.box.height * boxMargin;
        cv::Rect2f grown(d.box.x - mx, d.box.y - my, d.box.width + 2 * mx, d.box.height + 2 * my);
        cv::Rect crop = cv::Rect(grown) & cv::Rect(0, 0, bgr.cols, bgr.rows);
        if (crop.width >= 2 && crop.height >= 2) crops.push_back(crop);
    }
    return crops;
}

class SelfieSegmenter : public PersonSegmenter {
public:
    SelfieSegmenter(OnnxModel& selfie, OnnxModel& nanodet, Quality quality)
        : selfie_(selfie), nanodet_(nanodet), quality_(quality) {}

    cv::Mat mask(const cv::Mat& picture, int orientation) override {
        cv::Mat bgr = uprightBgr(picture, orientation);
        if (bgr.empty()) return {};
        if (bgr.size() != detectedSize_) framesSinceDetection_ = 0;
        if (framesSinceDetection_ == 0) {
            crops_ = personCrops(nanodet_, bgr);
            detectedSize_ = bgr.size();
        }
        framesSinceDetection_ = (framesSinceDetection_ + 1) % framesPerDetection;
        bool fast = quality_ == Quality::fast, accurate = quality_ == Quality::accurate;
        cv::Size working = fast ? bgr.size() : fitted(bgr.size(), accurate ? 512 : side);
        cv::Mat probability;
        if (smallPeople(bgr.size())) {
            probability = cropProbability(bgr, working);
        } else {
            cv::resize(personProbability(selfie_, bgr), probability, working, 0, 0, cv::INTER_LINEAR);
            if (accurate) lookCloser(probability, bgr);
        }
        if (fast) {
            cv::Mat mask;
            probability.convertTo(mask, CV_8U, 255.0);
            return mask;
        }
        steady(probability);
        return refineMask(probability, bgr, accurate ? 960 : 480);
    }

private:
    // With no person found the model judges the whole frame.
    bool smallPeople(cv::Size frame) const {
        if (crops_.empty()) return false;
        for (const cv::Rect& crop : crops_)
            if (crop.area() > closeUp * frame.area()) return false;
        return true;
    }

    // Each person seen on their own crop, where the model sees them at the size
    // it was made for; overlapping crops keep the higher value, nothing outside.
    cv::Mat cropProbability(const cv::Mat& bgr, cv::Size working) {
        cv::Mat probability(working, CV_32F, cv::Scalar(0));
        double sx = static_cast<double>(working.width) / bgr.cols, sy = static_cast<double>(working.height) / bgr.rows;
        for (const cv::Rect& crop : crops_) {
            cv::Rect at = cv::Rect(cv::Point(static_cast<int>(crop.x * sx), static_cast<int>(crop.y * sy)),
                                   cv::Point(static_cast<int>(crop.br().x * sx), static_cast<int>(crop.br().y * sy))) &
                          cv::Rect(0, 0, working.width, working.height);
            if (at.empty()) continue;
            cv::Mat seen;
            cv::resize(personProbability(selfie_, bgr(crop)), seen, at.size(), 0, 0, cv::INTER_LINEAR);
            cv::Mat inside = probability(at);
            cv::max(inside, seen, inside);
        }
        return probability;
    }

    // Runs the model again on the person's surroundings, where it sees them
    // larger, and takes that answer inside the crop.
    void lookCloser(cv::Mat& probability, const cv::Mat& bgr) {
        cv::Mat person = probability > 0.5f;
        if (cv::countNonZero(person) == 0) return;
        cv::Rect found = cv::boundingRect(person);
        int marginX = found.width / 4, marginY = found.height / 4;
        cv::Rect around = cv::Rect(found.x - marginX, found.y - marginY, found.width + 2 * marginX,
                                   found.height + 2 * marginY) &
                          cv::Rect(0, 0, probability.cols, probability.rows);
        if (around.area() > closeEnough * probability.total()) return;
        double sx = static_cast<double>(bgr.cols) / probability.cols, sy = static_cast<double>(bgr.rows) / probability.rows;
        cv::Rect inPicture = cv::Rect(static_cast<int>(around.x * sx), static_cast<int>(around.y * sy),
                                      static_cast<int>(around.width * sx), static_cast<int>(around.height * sy)) &
                             cv::Rect(0, 0, bgr.cols, bgr.rows);
        if (inPicture.width < 2 || inPicture.height < 2) return;
        cv::Mat closer = personProbability(selfie_, bgr(inPicture));
        cv::Mat inside = probability(around);  // same size and type: resize writes in place
        cv::resize(closer, inside, around.size(), 0, 0, cv::INTER_LINEAR);
    }

    // Averages small changes with the previous frame; real motion passes at once.
    void steady(cv::Mat& probability) {
        if (previous_.size() == probability.size()) {
            cv::Mat calm = cv::abs(probability - previous_) < flicker;
            cv::Mat averaged = (probability + previous_) * 0.5;
            averaged.copyTo(probability, calm);
        }
        previous_ = probability.clone();
    }

    OnnxModel& selfie_;
    OnnxModel& nanodet_;
    Quality quality_;
    cv::Mat previous_;
    std::vector<cv::Rect> crops_;
    cv::Size detectedSize_;
    int framesSinceDetection_ = 0;
};

}  // namespace

cv::Mat personProbability(OnnxModel& selfie, const cv::Mat& bgr) {
    std::vector<float> input = planarTensor(bgr, {side, side}, true, cv::Scalar::all(0), cv::Scalar::all(255));
    return outputMatrix(selfie.run("input", input, {1, 3, side, side}, {"mask"})[0], side, side);
}

std::unique_ptr<PersonSegmenter> makePersonSegmenter(OnnxModel& selfie, OnnxModel& nanodet, Quality quality) {
    return std::make_unique<SelfieSegmenter>(selfie, nanodet, quality);
}

}  // namespace vision
