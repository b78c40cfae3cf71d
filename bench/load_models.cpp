// Loads the five vision models as the tools do, from the models folder of the
// tree it is in, and exits: what installed_load_bench times.
#include <cstdio>
#include <exception>

#include "platform/vision/onnx_model.h"

int main() {
    try {
        for (const char* model : {"isnet.onnx", "selfie.onnx", "nanodet.onnx", "blazeface-back.onnx",
                                  "blazeface-front.onnx"})
            vision::OnnxModel loaded(model);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
