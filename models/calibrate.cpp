// Prints the range of every output but the first of a model on a set of
// photos: the activation ranges that the 8-bit IS-Net is quantised with
// (models/isnet-quantise.py writes the probe model, whose extra outputs are the
// activations; models/README.md tells how isnet-ranges.txt was made). Each
// photo is looked at as the tools do: stretched to each side given,
// (x − 128) / 256 in RGB order.
//
// usage: calibrate <probe.onnx> <side,side...> <photo>...
// Prints "<output name> <lowest> <highest>" lines in the probe's output order.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "platform/vision/onnx_model.h"

namespace {

// A range covers this share of an activation's values on each photo: the rare
// extremes beyond it would coarsen the steps of all the rest. Measured on the
// subjects table (bin/isnet_8bit_bench): 0.999 and 0.99999 lose instances.
constexpr double kept = 0.9999;

std::vector<int> sides(const std::string& list) {
    std::vector<int> result;
    std::stringstream stream(list);
    for (std::string side; std::getline(stream, side, ',');) result.push_back(std::stoi(side));
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: calibrate <probe.onnx> <side,side...> <photo>...\n");
        return 2;
    }
    try {
        Ort::Session session(vision::runtime(), argv[1], vision::sessionOptions());
        Ort::AllocatorWithDefaultOptions allocator;
        std::vector<Ort::AllocatedStringPtr> held;
        std::vector<const char*> names;
        for (size_t i = 1; i < session.GetOutputCount(); ++i) {
            held.push_back(session.GetOutputNameAllocated(i, allocator));
            names.push_back(held.back().get());
        }
        std::vector<float> low(names.size(), std::numeric_limits<float>::max());
        std::vector<float> high(names.size(), std::numeric_limits<float>::lowest());
        Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        const char* input = "input";
        for (int i = 3; i < argc; ++i) {
            cv::Mat photo = cv::imread(argv[i], cv::IMREAD_COLOR);
            if (photo.empty()) throw std::runtime_error(std::string("cannot read ") + argv[i]);
            for (int side : sides(argv[2])) {
                std::vector<float> data =
                    vision::planarTensor(photo, {side, side}, true, cv::Scalar::all(128), cv::Scalar::all(256));
                std::vector<int64_t> shape{1, 3, side, side};
                Ort::Value tensor =
                    Ort::Value::CreateTensor<float>(memory, data.data(), data.size(), shape.data(), shape.size());
                std::vector<Ort::Value> outputs =
                    session.Run(Ort::RunOptions{}, &input, &tensor, 1, names.data(), names.size());
                for (size_t n = 0; n < outputs.size(); ++n) {
                    const float* values = outputs[n].GetTensorData<float>();
                    std::vector<float> sorted(values, values + outputs[n].GetTensorTypeAndShapeInfo().GetElementCount());
                    auto at = [&](double share) {
                        auto nth = sorted.begin() + static_cast<long>(share * (sorted.size() - 1));
                        std::nth_element(sorted.begin(), nth, sorted.end());
                        return *nth;
                    };
                    low[n] = std::min(low[n], at(1 - kept));
                    high[n] = std::max(high[n], at(kept));
                }
            }
        }
        for (size_t n = 0; n < names.size(); ++n) std::printf("%s %.9g %.9g\n", names[n], low[n], high[n]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "calibrate: %s\n", e.what());
        return 1;
    }
    return 0;
}
