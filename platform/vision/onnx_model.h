#pragma once

#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>
#include <opencv2/core/mat.hpp>

namespace vision {

// One model file of <folder of the executable>/../share/vantry/models, loaded
// when made, in a form optimised for this machine where there is a usable one
// (optimised_form.h): the build's beside the model, else the user's cache,
// which the first load makes. A missing or unloadable file throws Failure
// naming the model.
class OnnxModel {
public:
    explicit OnnxModel(const std::string& fileName);

    // Runs the model on one float tensor and returns the named outputs in order.
    std::vector<Ort::Value> run(const char* input, std::vector<float>& data, const std::vector<int64_t>& shape,
                                const std::vector<const char*>& outputs);

private:
    std::string fileName_;
    Ort::Session session_;
};

// The models folder beside the running executable.
std::string modelFolder();

// The process's one runtime and the options every model is loaded with.
Ort::Env& runtime();
// How many threads each model run spreads over: 2 unless set before the
// runtime is first used (the first model load makes it); a later call changes
// nothing.
void setRunThreads(int threads);
Ort::SessionOptions sessionOptions();

// The picture stretched to `size` as planar float channels (RGB or BGR order),
// each value (x − mean) / deviation of its channel given in B, G, R order.
std::vector<float> planarTensor(const cv::Mat& bgr, cv::Size size, bool rgb, cv::Scalar mean,
                                cv::Scalar deviation);

// A model output as a matrix of rows × columns floats (copied).
cv::Mat outputMatrix(const Ort::Value& value, int rows, int columns);

}  // namespace vision
