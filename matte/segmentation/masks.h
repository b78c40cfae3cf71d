#pragma once

#include <memory>
#include <optional>

#include <opencv2/core/mat.hpp>

#include "matte/segmentation/labels.h"
#include "platform/system/failure.h"
#include "platform/vision/engine.h"

// The per-frame steps between the matte modes and the vision engine. None
// reports an error: a failed analysis is an empty answer (a person, for
// hasPerson). Frames are pictures as stored with the orientation that turns
// them upright; masks are of the upright frame.
namespace Matte {

// A frame's foreground instances; the masks of its instances come from it.
using Instances = std::shared_ptr<const vision::InstanceObservation>;

// The frame's foreground instances, or null.
Instances instances(const cv::Mat& frame, int orientation);

// The full-size mask of those of the labels the observation holds; none when
// it holds none of them.
std::optional<cv::Mat> scaledMask(const Instances& observation, const LabelSet& labels);

// instances and scaledMask in one; an empty label set analyses nothing.
std::optional<cv::Mat> mask(const cv::Mat& frame, int orientation, const LabelSet& labels);

// The mask of every subject in the frame.
std::optional<cv::Mat> subjectMask(const cv::Mat& frame, int orientation);

// Whether the frame shows a whole-body human or at least a face.
bool hasPerson(const cv::Mat& frame, int orientation);

// The error for a chosen spot without a subject, for the caller to throw.
Failure noSubject();

}  // namespace Matte
