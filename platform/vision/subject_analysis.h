#pragma once

#include <opencv2/core/mat.hpp>

#include "platform/vision/instances.h"
#include "platform/vision/onnx_model.h"
#include "platform/vision/outlines.h"

namespace vision {

// The models the instances of a picture are found with. Any IS-Net of the same
// inputs and outputs will do: the tools' own, or another to compare it with.
struct SubjectModels {
    OnnxModel& isnet;
    OnnxModel& selfie;
    OnnxModel& nanodet;
};

// The foreground instances of an upright BGR picture: its detected subjects
// each outlined on a crop of its own, and what else stands out on the whole
// picture's saliency. With shared looks, objects whose crops overlap may be
// outlined together: the instances' union stays, their parting is rougher.
// Safe on several threads at once as long as the models are.
Instances subjectInstances(const SubjectModels& models, const cv::Mat& bgr, Looks looks = Looks::each);

}  // namespace vision
