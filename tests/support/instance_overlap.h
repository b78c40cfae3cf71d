#pragma once

#include <opencv2/core/mat.hpp>

namespace testing_support {

// How well one labelling of a picture's instances is matched by another of the
// same size (CV_8UC1, 0 background, instances 1..N): for each instance of
// `reference`, the best intersection over union with any instance of `other`
// (0 when none overlaps), averaged; 1 when neither has an instance, 0 when only
// `other` has.
double meanBestOverlap(const cv::Mat& reference, const cv::Mat& other);

// The highest label of an instance labelling: its number of instances.
int instanceCount(const cv::Mat& labels);

}  // namespace testing_support
