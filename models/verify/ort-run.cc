// Runs an ONNX model once on raw float32 input files and writes every output
// as <out-dir>/<name>.f32, printing "name d0xd1x..." per output.
// Free dimensions (IS-Net's height and width) are taken equal, as many as the
// input file's floats fill.
// usage: ort-run model.onnx out-dir input.f32 [input.f32 ...]
#include <onnxruntime_cxx_api.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

static std::vector<float> readFloats(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The division drops an incomplete last float: 10 bytes give 2 values, and only 8 bytes are
    // copied. A file that cannot be opened gives an empty vector.
    std::vector<float> values(bytes.size() / sizeof(float));
    std::copy(bytes.begin(), bytes.begin() + values.size() * sizeof(float), reinterpret_cast<char*>(values.data()));
    return values;
}

// Divides the float count by the product of the fixed dimensions and takes the root for the number
// of free ones. For 1x3x-1x-1 and 3145728 floats, fixed is 3, the quotient is 1048576 and each
// side becomes 1024.
static void fillFreeDimensions(std::vector<int64_t>& shape, size_t count) {
    size_t fixed = 1, free = 0;
    for (int64_t d : shape) d < 0 ? ++free : fixed *= d;
    // Without free dimensions the exponent below would divide by zero.
    if (free == 0) return;
    // Rounding matters because pow may land just under the whole number, which a plain cast would
    // cut to one less.
    auto side = static_cast<int64_t>(std::lround(std::pow(double(count) / fixed, 1.0 / free)));
    for (int64_t& d : shape)
        if (d < 0) d = side;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: ort-run model.onnx out-dir input.f32 [input.f32 ...]\n");
        return 2;
    }
    Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "ort-run");
    Ort::SessionOptions options;
    Ort::Session session(env, argv[1], options);
    Ort::AllocatorWithDefaultOptions allocator;
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);

    std::vector<std::string> inputNames, outputNames;
    std::vector<std::vector<float>> inputData;
    std::vector<Ort::Value> inputs;
    for (size_t i = 0; i < session.GetInputCount(); ++i) {
        // The returned pointer frees its string at the end of this statement, so the name is
        // copied.
        inputNames.push_back(session.GetInputNameAllocated(i, allocator).get());
        auto shape = session.GetInputTypeInfo(i).GetTensorTypeAndShapeInfo().GetShape();
        // Files match the model's inputs by position: argv[3] feeds input 0.
        inputData.push_back(readFloats(argv[3 + i]));
        fillFreeDimensions(shape, inputData.back().size());
        // The tensor refers to these floats without copying them, so inputData must live until Run
        // returns. Growing the outer vector moves the inner ones but leaves their heap buffers in
        // place.
        inputs.push_back(Ort::Value::CreateTensor<float>(memory, inputData.back().data(), inputData.back().size(),
                                                         shape.data(), shape.size()));
    }
    for (size_t i = 0; i < session.GetOutputCount(); ++i)
        outputNames.push_back(session.GetOutputNameAllocated(i, allocator).get());

    std::vector<const char*> inNames, outNames;
    // The pointers are taken once both name lists are complete, since a growing vector would move
    // its strings and leave earlier pointers dangling.
    for (auto& n : inputNames) inNames.push_back(n.c_str());
    for (auto& n : outputNames) outNames.push_back(n.c_str());
    auto outputs = session.Run(Ort::RunOptions{nullptr}, inNames.data(), inputs.data(), inputs.size(),
                               outNames.data(), outNames.size());

    for (size_t i = 0; i < outputs.size(); ++i) {
        auto info = outputs[i].GetTensorTypeAndShapeInfo();
        std::string path = std::string(argv[2]) + "/" + outputNames[i] + ".f32";
        // The file holds bare values without a header, so the printed shape is what tells how to
        // read it. The temporary stream closes when the statement ends.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(outputs[i].GetTensorData<float>()),
                   static_cast<std::streamsize>(info.GetElementCount() * sizeof(float)));
        std::printf("%s", outputNames[i].c_str());
        // A space precedes the first dimension and an x each later one; a scalar prints its name
        // alone.
        const char* separator = " ";
        for (auto d : info.GetShape()) {
            std::printf("%s%lld", separator, static_cast<long long>(d));
            separator = "x";
        }
        std::printf("\n");
    }
    return 0;
}
