#include "platform/vision/outlines.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/vision/person.h"
#include "platform/vision/saliency.h"

namespace vision {

namespace {

// Each crop adds this share of its box on every side: the models judge an
// object by its surroundings too.
constexpr float cropMargin = 0.2f;
// More objects than this in one picture are a crowd; the smallest are left to
// the picture's own saliency.
constexpr size_t mostObjects = 16;
// IS-Net's input side for a crop: what the crop fills of the picture's map, or
// its own size when smaller, rounded up to the model's steps of 64 (a finer
// look only costs: the outline ends on the map), up to what a close-up needs
// and below the map's side. Under 192 the model's outlines turn unstable: the
// 8-bit and the float model part the same horse differently.
constexpr int smallestCropSide = 192, largestCropSide = 320;

int cropSide(cv::Size crop, cv::Size area, int mapSide) {
    int shown = std::min(std::max(crop.width, crop.height), std::max(area.width, area.height));
    int fitted = static_cast<int>(std::ceil(shown / 64.0)) * 64;
    int largest = std::clamp((mapSide * 4 / 5) / 64 * 64, smallestCropSide, largestCropSide);
    return std::clamp(fitted, smallestCropSide, largest);
}

bool isAnimal(int label) { return label >= firstAnimalLabel && label <= lastAnimalLabel; }

// One model run on a crop of the picture, outlining the objects it holds.
struct Look {
    cv::Rect crop;  // picture pixels
    bool person;  // by the person segmentation, else by IS-Net
    std::vector<size_t> members;  // indexes of the outlines it makes
};

// What an IS-Net run on a crop costs, in input pixels.
int lookCost(const cv::Rect& crop, cv::Size picture, int side) {
    int s = cropSide(crop.size(), inMap(crop, picture, side).size(), side);
    return s * s;
}

// IS-Net crops overlapping by at least half the smaller one joined into one run
// wherever the joint crop costs no more than the separate ones (crops barely
// touching would make IS-Net weigh apart objects against each other). People
// keep their own crops: the person model's input is small and fixed, a group
// on it would lose their outlines.
std::vector<Look> sharedLooks(std::vector<Look> looks, cv::Size picture, int side) {
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < looks.size() && !joined; ++i)
            for (size_t j = i + 1; j < looks.size() && !joined; ++j) {
                Look &a = looks[i], &b = looks[j];
                bool overlapping = 2 * (a.crop & b.crop).area() >= std::min(a.crop.area(), b.crop.area());
                if (a.person || b.person || !overlapping) continue;
                cv::Rect joint = a.crop | b.crop;
                if (lookCost(joint, picture, side) > lookCost(a.crop, picture, side) + lookCost(b.crop, picture, side))
                    continue;
                a.crop = joint;
                a.members.insert(a.members.end(), b.members.begin(), b.members.end());
                looks.erase(looks.begin() + static_cast<std::ptrdiff_t>(j));
                joined = true;
            }
    }
    return looks;
}

}  // namespace

bool faint(const Outline& outline) {
    constexpr double faintShare = 0.25;
    cv::Rect box = outline.box & outline.area;
    return cv::countNonZero(outline.probability(box - outline.area.tl()) > foreground) < faintShare * box.area();
}

cv::Rect inMap(const cv::Rect2f& pixels, cv::Size picture, int side) {
    float sx = static_cast<float>(side) / picture.width, sy = static_cast<float>(side) / picture.height;
    cv::Rect box(cv::Point(static_cast<int>(pixels.x * sx), static_cast<int>(pixels.y * sy)),
                 cv::Point(static_cast<int>(std::ceil((pixels.x + pixels.width) * sx)),
                           static_cast<int>(std::ceil((pixels.y + pixels.height) * sy))));
    return box & cv::Rect(0, 0, side, side);
}

std::vector<Outline> outlineObjects(OnnxModel& isnet, OnnxModel& selfie, const cv::Mat& bgr,
                                    const std::vector<Detection>& detections, int side, Looks looks) {
    std::vector<Detection> subjects;
    for (const Detection& d : detections) {
        float least = d.label == personLabel ? personScore : isAnimal(d.label) ? animalScore : thingScore;
        if (d.score >= least) subjects.push_back(d);
    }
    std::vector<Detection> objects = suppressOverlaps(subjects, 0.6f);  // one box per object, whatever its class
    std::stable_sort(objects.begin(), objects.end(),
                     [](const Detection& a, const Detection& b) { return a.box.area() > b.box.area(); });
    if (objects.size() > mostObjects) objects.resize(mostObjects);

    std::vector<Outline> outlines;
    std::vector<Look> own;  // by outline
    std::vector<bool> animals;  // by outline
    cv::Rect picture(0, 0, bgr.cols, bgr.rows);
    for (const Detection& d : objects) {
        float mx = d.box.width * cropMargin, my = d.box.height * cropMargin;
        cv::Rect crop = cv::Rect(cv::Rect2f(d.box.x - mx, d.box.y - my, d.box.width + 2 * mx, d.box.height + 2 * my)) &
                        picture;
        Outline outline{inMap(d.box, bgr.size(), side), inMap(crop, bgr.size(), side), {}};
        if (crop.width < 2 || crop.height < 2 || outline.box.empty() || outline.area.empty()) continue;
        own.push_back({crop, d.label == personLabel, {outlines.size()}});
        animals.push_back(isAnimal(d.label));
        outlines.push_back(std::move(outline));
    }

    const auto lookAt = [&](const Look& look) {
        cv::Rect area = inMap(look.crop, bgr.size(), side);
        cv::Mat seen = look.person ? personProbability(selfie, bgr(look.crop))
                                   : saliency(isnet, bgr(look.crop), cropSide(look.crop.size(), area.size(), side));
        cv::Mat probability;
        cv::resize(seen, probability, area.size(), 0, 0, cv::INTER_LINEAR);
        for (size_t member : look.members) {
            Outline& outline = outlines[member];
            outline.probability = look.members.size() == 1 ? probability
                                                           : probability(outline.area - area.tl()).clone();
        }
    };
    for (const Look& look : looks == Looks::shared ? sharedLooks(own, bgr.size(), side) : own) {
        lookAt(look);
        // An animal outshone on a shared crop gets its own look; a thing the
        // shared look leaves faint has the picture's saliency stand in, as on
        // a crop of its own.
        if (look.members.size() == 1) continue;
        for (size_t member : look.members)
            if (animals[member] && faint(outlines[member])) lookAt(own[member]);
    }
    return outlines;
}

}  // namespace vision
