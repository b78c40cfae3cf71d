#include "platform/vision/onnx_model.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <onnxruntime_run_options_config_keys.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/system/failure.h"
#include "platform/vision/optimised_form.h"

namespace vision {

namespace {

std::atomic<int> runThreads{2};
// Inputs of more values than this are photos', not video frames': the working
// memory of such a run, hundreds of megabytes the runtime would keep for the
// next, is given back after it, as a photo is analysed once.
constexpr size_t photoInput = 3 * 512 * 512;

void dropLogMessage(void*, OrtLoggingLevel, const char*, const char*, const char*, const char*) {}

// An optimised form is only a shortcut: when none is usable or it cannot be
// loaded, the model itself still can.
std::optional<Ort::Session> loadOptimised(const std::filesystem::path& model) {
    for (const std::optional<OptimisedForm>& form : {std::optional(optimisedForm(model)), cachedForm(model)}) {
        if (!form || !usable(*form, model)) continue;
        try {
            return Ort::Session(runtime(), form->model.c_str(), sessionOptions());
        } catch (const Ort::Exception&) {
        }
    }
    // The first load on this machine makes the cached form on the way.
    if (std::optional<OptimisedForm> form = cachedForm(model)) {
        try {
            return loadSavingCachedForm(model, *form);
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

Ort::Session load(const std::string& fileName) {
    std::filesystem::path path = std::filesystem::path(modelFolder()) / fileName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw Failure("the vision model " + fileName + " is missing from " + modelFolder() + ": rerun ./setup",
                      "vision", 1);
    if (std::optional<Ort::Session> optimised = loadOptimised(path)) return std::move(*optimised);
    try {
        return Ort::Session(runtime(), path.c_str(), sessionOptions());
    } catch (const Ort::Exception& e) {
        throw Failure("the vision model " + fileName + " cannot be loaded (" + e.what() + "): rerun ./setup",
                      "vision", 1);
    }
}

}  // namespace

// One runtime for the process: a shared pool of threads that sleep when idle,
// and a logger that never writes to our streams. Never destroyed, so it
// outlives every session, also while static objects are torn down at exit.
Ort::Env& runtime() {
    static Ort::Env* env = [] {
        // The runtime's built-in telemetry, started with the first environment,
        // leaves mat-debug-<pid>.log and .ses files in $TMPDIR, runs a shell for
        // "blkid; hostname", and parses /proc/self/cmdline with a regular
        // expression that recurses once per byte, overflowing the stack on long
        // command lines. It reads this switch only then.
        setenv("ORT_DISABLE_TELEMETRY", "1", 1);
        Ort::ThreadingOptions pool;
        pool.SetGlobalIntraOpNumThreads(runThreads);
        pool.SetGlobalInterOpNumThreads(1);
        pool.SetGlobalSpinControl(0);
        return new Ort::Env(pool, dropLogMessage, nullptr, ORT_LOGGING_LEVEL_FATAL, "vantry");
    }();
    return *env;
}

void setRunThreads(int threads) { runThreads = threads; }

Ort::SessionOptions sessionOptions() {
    Ort::SessionOptions options;
    options.DisablePerSessionThreads();
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    options.SetLogSeverityLevel(ORT_LOGGING_LEVEL_FATAL);
    return options;
}

OnnxModel::OnnxModel(const std::string& fileName) : fileName_(fileName), session_(load(fileName)) {}

std::vector<Ort::Value> OnnxModel::run(const char* input, std::vector<float>& data,
                                       const std::vector<int64_t>& shape,
                                       const std::vector<const char*>& outputs) {
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, data.data(), data.size(), shape.data(), shape.size());
    try {
        Ort::RunOptions options;
        if (data.size() > photoInput) options.AddConfigEntry(kOrtRunOptionsConfigEnableMemoryArenaShrinkage, "cpu:0");
        return session_.Run(options, &input, &tensor, 1, outputs.data(), outputs.size());
    } catch (const Ort::Exception& e) {
        throw Failure("the vision model " + fileName_ + " failed: " + e.what(), "vision", 2);
    }
}

std::string modelFolder() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return (exe.parent_path().parent_path() / "share" / "vantry" / "models").string();
}

std::vector<float> planarTensor(const cv::Mat& bgr, cv::Size size, bool rgb, cv::Scalar mean,
                                cv::Scalar deviation) {
    cv::Mat resized;
    int shrinking = size.width < bgr.cols && size.height < bgr.rows;
    cv::resize(bgr, resized, size, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    // One pass from the bytes to the planes, in float as the model sees them.
    const size_t plane = size.area();
    std::vector<float> tensor(3 * plane);
    float* planes[3];
    float means[3], deviations[3];
    for (int channel = 0; channel < 3; ++channel) {
        planes[channel] = tensor.data() + (rgb ? 2 - channel : channel) * plane;
        means[channel] = static_cast<float>(mean[channel]);
        deviations[channel] = static_cast<float>(deviation[channel]);
    }
    for (int y = 0; y < size.height; ++y) {
        const uchar* pixel = resized.ptr<uchar>(y);
        const size_t row = static_cast<size_t>(y) * size.width;
        for (int channel = 0; channel < 3; ++channel) {
            float* out = planes[channel] + row;
            for (int x = 0; x < size.width; ++x)
                out[x] = (static_cast<float>(pixel[3 * x + channel]) - means[channel]) / deviations[channel];
        }
    }
    return tensor;
}

cv::Mat outputMatrix(const Ort::Value& value, int rows, int columns) {
    if (value.GetTensorTypeAndShapeInfo().GetElementCount() != static_cast<size_t>(rows) * columns)
        throw Failure("a vision model gave an output of an unexpected size: rerun ./setup", "vision", 2);
    const float* data = value.GetTensorData<float>();
    return cv::Mat(rows, columns, CV_32F, const_cast<float*>(data)).clone();
}

}  // namespace vision
