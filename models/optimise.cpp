// Saves a prepared model in the form ONNX Runtime optimises it to when
// loading, for this machine (vision::optimisedForm): loading that form skips
// the layout transform that takes most of IS-Net's loading time. The form is
// kept only when it gives the same outputs as the model on the same input.
//
// usage: optimise <model.onnx>
#include <cstdio>
#include <exception>

#include "platform/vision/optimised_form.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: optimise <model.onnx>\n");
        return 2;
    }
    try {
        vision::loadSavingForm(argv[1], vision::optimisedForm(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "optimise: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
