/*
 * Labels become masks here: instances gets an observation from the vision engine, and scaledMask
 * asks that observation for the mask of the chosen labels. mask and subjectMask both end in
 * scaledMask, one with the caller's labels, the other with all that the observation holds. The
 * catch blocks take std::exception only, so anything thrown that is not derived from it still
 * reaches the caller.
 */
#include "matte/segmentation/masks.h"

#include <algorithm>
#include <exception>
#include <iterator>

namespace Matte {

Instances instances(const cv::Mat& frame, int orientation) {
    try {
        return vision::engine().foregroundInstances(frame, orientation);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::optional<cv::Mat> scaledMask(const Instances& observation, const LabelSet& labels) {
    if (!observation) return std::nullopt;
    const std::vector<int>& present = observation->allInstances();
    // Only labels the observation holds are asked for: with 1 and 4 wanted and 1 and 2 present,
    // the mask is of 1 alone.
    LabelSet chosen;
    std::copy_if(present.begin(), present.end(), std::inserter(chosen, chosen.end()),
                 [&](int label) { return labels.count(label) > 0; });
    if (chosen.empty()) return std::nullopt;
    try {
        cv::Mat result = observation->scaledMask(chosen);
        if (result.empty()) return std::nullopt;
        return result;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<cv::Mat> mask(const cv::Mat& frame, int orientation, const LabelSet& labels) {
    if (labels.empty()) return std::nullopt;
    Instances observation = instances(frame, orientation);
    if (!observation) return std::nullopt;
    return scaledMask(observation, labels);
}

std::optional<cv::Mat> subjectMask(const cv::Mat& frame, int orientation) {
    Instances observation;
    try {
        observation = vision::engine().wholeForeground(frame, orientation);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!observation || observation->allInstances().empty()) return std::nullopt;
    const std::vector<int>& all = observation->allInstances();
    return scaledMask(observation, LabelSet(all.begin(), all.end()));
}

bool hasPerson(const cv::Mat& frame, int orientation) {
    try {
        vision::Engine& engine = vision::engine();
        // Both analyses run, humans first, as one request would.
        bool human = !engine.humans(frame, orientation).empty();
        bool face = !engine.faces(frame, orientation).empty();
        return human || face;
    } catch (const std::exception&) {
        // Reached when either analysis throws, even if humans had already come back empty.
        return true;
    }
}

Failure noSubject() { return Failure("no subject at the chosen spot", "matte", 5); }

}  // namespace Matte
