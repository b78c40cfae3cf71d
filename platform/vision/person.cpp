#include "platform/vision/person.h"

#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/refine.h"
#include "platform/vision/upright.h"

namespace vision {

namespace {

constexpr int side = 256;
// Frame-to-frame changes smaller than this are flicker and get averaged.
constexpr float flicker = 0.25f;
// A second look pays only when the person fills less of the frame than this.
constexpr double closeEnough = 0.6;

cv::Mat personProbability(OnnxModel& selfie, const cv::Mat& bgr) {
    std::vector<float> input = planarTensor(bgr, {side, side}, true, cv::Scalar::all(0), cv::Scalar::all(255));
    return outputMatrix(selfie.run("input", input, {1, 3, side, side}, {"mask"})[0], side, side);
}

cv::Size fitted(cv::Size size, int longest) {
    double scale = std::min(1.0, static_cast<double>(longest) / std::max(size.width, size.height));
    return {std::max(1, static_cast<int>(size.width * scale)), std::max(1, static_cast<int>(size.height * scale))};
}

class SelfieSegmenter : public PersonSegmenter {
public:
    SelfieSegmenter(OnnxModel& selfie, Quality quality) : selfie_(selfie), quality_(quality) {}

    cv::Mat mask(const cv::Mat& picture, int orientation) override {
        cv::Mat bgr = uprightBgr(picture, orientation);
        if (bgr.empty()) return {};
        cv::Mat probability = personProbability(selfie_, bgr);
        if (quality_ == Quality::fast) {
            cv::Mat stretched, mask;
            cv::resize(probability, stretched, bgr.size(), 0, 0, cv::INTER_LINEAR);
            stretched.convertTo(mask, CV_8U, 255.0);
            return mask;
        }
        bool accurate = quality_ == Quality::accurate;
        cv::resize(probability, probability, fitted(bgr.size(), accurate ? 512 : side), 0, 0, cv::INTER_LINEAR);
        if (accurate) lookCloser(probability, bgr);
        steady(probability);
        return refineMask(probability, bgr, accurate ? 960 : 480);
    }

private:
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
    Quality quality_;
    cv::Mat previous_;
};

}  // namespace

std::unique_ptr<PersonSegmenter> makePersonSegmenter(OnnxModel& selfie, Quality quality) {
    return std::make_unique<SelfieSegmenter>(selfie, quality);
}

}  // namespace vision
