/*
 * Defines vision::engine() for tests as an engine that answers from the colours of a picture. A
 * picture is first turned upright, then colourMap gives each pixel a colour number, and the
 * instances, masks, rectangles and tags are all derived from that map. Text alone skips the map
 * and goes from the upright picture to the Tesseract reader. A picture that can't be made upright
 * gives an empty map, which the methods answer with an empty result.
 */
#include "tests/support/colour_vision.h"

#include <algorithm>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/engine.h"
#include "platform/vision/ocr.h"
#include "platform/vision/upright.h"

namespace colour_vision {

namespace {

// Callers add 1 to get the number used in the map, so the name must be in the table: -1 would
// become 0 and select the background.
int indexOf(std::string_view name) {
    for (size_t i = 0; i < colours.size(); ++i)
        if (colours[i].name == name) return static_cast<int>(i);
    return -1;
}

// Per pixel the index + 1 of its colour in `colours`, 0 for background.
cv::Mat colourMap(const cv::Mat& bgr) {
    cv::Mat map(bgr.size(), CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < bgr.rows; ++y) {
        for (int x = 0; x < bgr.cols; ++x) {
            cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
            int b = p[0], g = p[1], r = p[2];
            int high = std::max({b, g, r}), low = std::min({b, g, r});
            // Skipping greys and dark pixels also keeps span at 80 or more, so the divisions below
            // never divide by zero.
            if (high - low < 80 || high < 100) continue;
            double hue = 0, span = high - low;
            // The usual hue formula, in degrees. Blue 0, green 100, red 200 gives 60 * 100 / 200 =
            // 30.
            if (high == r) hue = 60.0 * (g - b) / span;
            else if (high == g) hue = 120.0 + 60.0 * (b - r) / span;
            else hue = 240.0 + 60.0 * (r - g) / span;
            // Red with more blue than green comes out negative: blue 100, green 0, red 200 gives
            // -30, which becomes 330.
            if (hue < 0) hue += 360;
            for (size_t i = 0; i < colours.size(); ++i) {
                // Hue is a circle, so the shorter way round counts: 350 is 10 from red, not 350. A
                // hue halfway between two colours is within 30 of both, and the later one in the
                // table overwrites the earlier, so hue 30 ends as yellow, not red.
                double distance = std::abs(hue - colours[i].hue);
                if (std::min(distance, 360 - distance) <= 30) map.at<uchar>(y, x) = static_cast<uchar>(i + 1);
            }
        }
    }
    // Opening per colour drops thin edges and bleeding between regions.
    cv::Mat cleaned(map.size(), CV_8UC1, cv::Scalar(0));
    cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, {5, 5});
    for (size_t i = 0; i < colours.size(); ++i) {
        cv::Mat region = map == static_cast<int>(i + 1);
        cv::morphologyEx(region, region, cv::MORPH_OPEN, kernel);
        // Measured after the opening and over all regions of the colour together. In a 320x240
        // picture the limit is 384 pixels.
        if (cv::countNonZero(region) < 0.005 * map.total()) continue;
        // An opening only removes pixels, so the regions of different colours can't overlap and
        // none overwrites another.
        cleaned.setTo(static_cast<int>(i + 1), region);
    }
    return cleaned;
}

cv::Mat colourMap(const cv::Mat& picture, int orientation) {
    cv::Mat bgr = vision::uprightBgr(picture, orientation);
    return bgr.empty() ? cv::Mat() : colourMap(bgr);
}

// Normalised, origin at the lower left.
vision::Rect normalised(const cv::Rect& box, cv::Size size) {
    // Image rows count downwards, so the bottom edge of the box gives the new y. In a picture 100
    // high, a box at row 10 with height 20 gets y = 1 - 30 / 100 = 0.7 and height 0.2.
    double w = size.width, h = size.height;
    return {box.x / w, 1.0 - (box.y + box.height) / h, box.width / w, box.height / h};
}

std::vector<vision::Rect> regionsOf(const cv::Mat& picture, int orientation, std::string_view colour) {
    cv::Mat map = colourMap(picture, orientation);
    if (map.empty()) return {};
    // The addition binds tighter than the comparison, so the map is compared with the index plus
    // 1.
    cv::Mat region = map == indexOf(colour) + 1, labels, stats, centroids;
    // With 8 neighbours, areas that touch only at a corner count as one region.
    int count = cv::connectedComponentsWithStats(region, labels, stats, centroids, 8);
    std::vector<vision::Rect> boxes;
    // Component 0 is the background, so the boxes start at 1.
    for (int i = 1; i < count; ++i) {
        cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                     stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        boxes.push_back(normalised(box, map.size()));
    }
    return boxes;
}

// Keeps the label map at full upright size and a small square copy made once in the constructor.
// The references it returns point into the object and are valid only while it lives.
class Observation : public vision::InstanceObservation {
public:
    Observation(cv::Mat labelMap, std::vector<int> labels)
        : labelMap_(std::move(labelMap)), labels_(std::move(labels)) {
        // Nearest sampling keeps the labels whole: blending labels 1 and 3 would invent a 2.
        cv::resize(labelMap_, mask_, {maskSide, maskSide}, 0, 0, cv::INTER_NEAREST);
    }
    const cv::Mat& instanceMask() const override { return mask_; }
    const std::vector<int>& allInstances() const override { return labels_; }
    cv::Mat scaledMask(const std::set<int>& labels) const override {
        cv::Mat mask(labelMap_.size(), CV_8UC1, cv::Scalar(0));
        // A label that isn't in the map adds nothing, and an empty set gives an all-black mask.
        for (int label : labels) mask.setTo(255, labelMap_ == label);
        return mask;
    }

private:
    cv::Mat labelMap_, mask_;
    std::vector<int> labels_;
};

class MagentaSegmenter : public vision::PersonSegmenter {
public:
    cv::Mat mask(const cv::Mat& picture, int orientation) override {
        cv::Mat map = colourMap(picture, orientation);
        if (map.empty()) return {};
        // The comparison itself yields the mask, 255 where it holds and 0 elsewhere.
        cv::Mat person = map == indexOf("magenta") + 1;
        return person;
    }
};

class ColourEngine : public vision::Engine {
public:
    void oneThreadPerRun() override {}
    std::shared_ptr<const vision::InstanceObservation> foregroundInstances(const cv::Mat& picture,
                                                                          int orientation) override {
        cv::Mat upright = vision::uprightBgr(picture, orientation);
        if (upright.empty()) return nullptr;
        cv::Mat map = colourMap(upright);
        // Colours present are numbered 1..N in the fixed colour order.
        cv::Mat labelMap(map.size(), CV_8UC1, cv::Scalar(0));
        std::vector<int> labels;
        for (size_t i = 0; i < colours.size(); ++i) {
            cv::Mat region = map == static_cast<int>(i + 1);
            if (cv::countNonZero(region) == 0) continue;
            // Numbering by the count so far leaves no gaps: with only green and blue present,
            // green is 1 and blue is 2, whatever their places in the table.
            labels.push_back(static_cast<int>(labels.size()) + 1);
            labelMap.setTo(labels.back(), region);
        }
        // Null stands both for a picture without any colour and, above, for one that couldn't be
        // made upright.
        if (labels.empty()) return nullptr;
        return std::make_shared<Observation>(std::move(labelMap), std::move(labels));
    }
    std::unique_ptr<vision::PersonSegmenter> personSegmenter(vision::Quality) override {
        return std::make_unique<MagentaSegmenter>();
    }
    std::vector<vision::Rect> humans(const cv::Mat& picture, int orientation) override {
        return regionsOf(picture, orientation, "magenta");
    }
    std::vector<vision::Rect> faces(const cv::Mat& picture, int orientation) override {
        return regionsOf(picture, orientation, "yellow");
    }
    std::vector<vision::TextLine> text(const cv::Mat& picture, int orientation, bool languageCorrection) override {
        cv::Mat upright = vision::uprightBgr(picture, orientation);
        return upright.empty() ? std::vector<vision::TextLine>{} : vision::readText(upright, languageCorrection);
    }
    std::vector<vision::Classification> classify(const cv::Mat& picture, int orientation) override {
        cv::Mat map = colourMap(picture, orientation);
        std::vector<vision::Classification> tags;
        if (map.empty()) return tags;
        for (size_t i = 0; i < colours.size(); ++i)
            if (cv::countNonZero(map == static_cast<int>(i + 1)) > 0)
                tags.push_back({std::string(colours[i].name), colours[i].confidence});
        return tags;
    }
};

}  // namespace

}  // namespace colour_vision

vision::Engine& vision::engine() {
    // Built on the first call and shared by all callers until the program ends, so the returned
    // reference stays valid.
    static colour_vision::ColourEngine engine;
    return engine;
}
