/*
 * Scores how well one instance labelling matches another by intersection over union, comparing a
 * mask for every pair of labels.
 */
#include "tests/support/instance_overlap.h"

#include <algorithm>

#include <opencv2/core.hpp>

namespace testing_support {

int instanceCount(const cv::Mat& labels) {
    // The highest value stands for the count, so labels must run from 1 without gaps.
    double least, most;
    cv::minMaxLoc(labels, &least, &most);
    return static_cast<int>(most);
}

double meanBestOverlap(const cv::Mat& reference, const cv::Mat& other) {
    const int references = instanceCount(reference), others = instanceCount(other);
    // Settles the case without reference instances first, which also keeps the final division from
    // dividing by zero.
    if (references == 0) return others == 0 ? 1 : 0;
    double sum = 0;
    for (int label = 1; label <= references; ++label) {
        const cv::Mat mine = reference == label;
        double best = 0;
        for (int candidate = 1; candidate <= others; ++candidate) {
            const cv::Mat theirs = other == candidate;
            const double both = cv::countNonZero(mine & theirs);
            // Masks of 100 and 80 pixels sharing 60 cover 120 together and score 0.5. One
            // candidate may be the best match of several references.
            if (both > 0) best = std::max(best, both / cv::countNonZero(mine | theirs));
        }
        sum += best;
    }
    return sum / references;
}

}  // namespace testing_support
