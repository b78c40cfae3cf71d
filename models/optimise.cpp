// Saves a prepared model in the form ONNX Runtime optimises it to when
// loading, for this machine (vision::optimisedForm): loading that form skips
// the layout transform that takes most of IS-Net's loading time. The form is
// kept only when it gives the same outputs as the model on the same input.
//
// usage: optimise <model.onnx>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "platform/vision/onnx_model.h"

namespace {

namespace fs = std::filesystem;

// A side the model's free dimensions take for the check (IS-Net's must be a multiple of 64).
constexpr int64_t freeSide = 64;
constexpr float tolerance = 1e-5f;

struct Tensor {
    std::vector<int64_t> shape;
    std::vector<float> values;
};

// The model's float inputs filled with a fixed pattern.
std::vector<Tensor> checkInputs(Ort::Session& session) {
    std::vector<Tensor> inputs;
    for (size_t i = 0; i < session.GetInputCount(); ++i) {
        Tensor tensor;
        tensor.shape = session.GetInputTypeInfo(i).GetTensorTypeAndShapeInfo().GetShape();
        size_t count = 1;
        for (int64_t& dimension : tensor.shape) {
            if (dimension < 0) dimension = freeSide;
            count *= dimension;
        }
        for (size_t k = 0; k < count; ++k) tensor.values.push_back(std::sin(0.37f * k) * 0.5f);
        inputs.push_back(std::move(tensor));
    }
    return inputs;
}

std::vector<std::vector<float>> outputs(Ort::Session& session, std::vector<Tensor> inputs) {
    Ort::AllocatorWithDefaultOptions allocator;
    std::vector<Ort::AllocatedStringPtr> names;
    std::vector<const char*> inputNames, outputNames;
    for (size_t i = 0; i < session.GetInputCount(); ++i) {
        names.push_back(session.GetInputNameAllocated(i, allocator));
        inputNames.push_back(names.back().get());
    }
    for (size_t i = 0; i < session.GetOutputCount(); ++i) {
        names.push_back(session.GetOutputNameAllocated(i, allocator));
        outputNames.push_back(names.back().get());
    }
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    std::vector<Ort::Value> values;
    for (Tensor& input : inputs)
        values.push_back(Ort::Value::CreateTensor<float>(memory, input.values.data(), input.values.size(),
                                                         input.shape.data(), input.shape.size()));
    std::vector<Ort::Value> results = session.Run(Ort::RunOptions{nullptr}, inputNames.data(), values.data(),
                                                  values.size(), outputNames.data(), outputNames.size());
    std::vector<std::vector<float>> copies;
    for (Ort::Value& result : results) {
        const float* data = result.GetTensorData<float>();
        copies.emplace_back(data, data + result.GetTensorTypeAndShapeInfo().GetElementCount());
    }
    return copies;
}

float largestDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    if (a.size() != b.size()) return INFINITY;
    float largest = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return INFINITY;
        for (size_t k = 0; k < a[i].size(); ++k) largest = std::max(largest, std::abs(a[i][k] - b[i][k]));
    }
    return largest;
}

void optimise(const fs::path& model) {
    vision::OptimisedForm form = vision::optimisedForm(model);
    // Without its machine file a half-made form is never used.
    fs::remove(form.machine);
    fs::remove(form.model);
    fs::remove(form.weights);
    Ort::SessionOptions saving = vision::sessionOptions();
    saving.SetOptimizedModelFilePath(form.model.c_str());
    saving.AddConfigEntry("session.optimized_model_external_initializers_file_name",
                          form.weights.filename().c_str());
    saving.AddConfigEntry("session.optimized_model_external_initializers_min_size_in_bytes", "4096");
    Ort::Session original(vision::runtime(), model.c_str(), saving);
    Ort::Session optimised(vision::runtime(), form.model.c_str(), vision::sessionOptions());

    std::vector<Tensor> inputs = checkInputs(original);
    float difference = largestDifference(outputs(original, inputs), outputs(optimised, inputs));
    if (!(difference <= tolerance))
        throw std::runtime_error("its optimised form differs by " + std::to_string(difference));

    fs::path part = form.machine.string() + ".part";
    std::ofstream(part, std::ios::binary) << vision::machineSignature();
    fs::rename(part, form.machine);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: optimise <model.onnx>\n");
        return 2;
    }
    try {
        optimise(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "optimise: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
