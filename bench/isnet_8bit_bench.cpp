// The tools' 8-bit IS-Net against the float model it was quantised from
// (isnet-float.onnx, which the build keeps for this and installs not): the time
// of one run at each side the tools use, and the instances of the subjects
// table's pictures with each (count, and how well each float instance is
// matched by an 8-bit one: intersection over union). Run from the build tree
// after setup: bin/isnet_8bit_bench.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "bench/child.h"
#include "bench/subject_pictures.h"
#include "platform/vision/saliency.h"
#include "platform/vision/subject_analysis.h"
#include "tests/support/instance_overlap.h"

namespace {

using namespace bench;
using testing_support::instanceCount;
using testing_support::meanBestOverlap;

// The least processor time of a few runs at the side.
double runSeconds(vision::OnnxModel& isnet, const cv::Mat& bgr, int side) {
    vision::saliency(isnet, bgr, side);  // the runtime's working memory settled
    double least = 1e9;
    for (int run = 0; run < 3; ++run) {
        double start = processorSeconds();
        vision::saliency(isnet, bgr, side);
        least = std::min(least, processorSeconds() - start);
    }
    return least;
}

void table(const char* heading, const std::vector<cv::Mat>& shown, const vision::SubjectModels& reference,
           const vision::SubjectModels& eightBit) {
    std::printf("\n%s\n%-18s %6s %6s %9s %12s %12s\n", heading, "picture", "float", "8-bit", "mean IoU",
                "float proc s", "8-bit proc s");
    int same = 0;
    double overlapSum = 0, floatSeconds = 0, eightSeconds = 0;
    for (size_t p = 0; p < namedPictures.size(); ++p) {
        double start = processorSeconds();
        vision::Instances a = vision::subjectInstances(reference, shown[p]);
        double middle = processorSeconds();
        vision::Instances b = vision::subjectInstances(eightBit, shown[p]);
        double end = processorSeconds();
        double overlap = meanBestOverlap(a.labels, b.labels);
        std::printf("%-18s %6d %6d %9.3f %12.3f %12.3f\n", nameOf(namedPictures[p]).c_str(), instanceCount(a.labels),
                    instanceCount(b.labels), overlap, middle - start, end - middle);
        same += instanceCount(a.labels) == instanceCount(b.labels);
        overlapSum += overlap, floatSeconds += middle - start, eightSeconds += end - middle;
    }
    std::printf("%-18s %6s %6s %9.3f %12.3f %12.3f   same count on %d of %zu\n", "all", "", "",
                overlapSum / namedPictures.size(), floatSeconds, eightSeconds, same, namedPictures.size());
}

}  // namespace

int main() {
    const std::optional<ShownPictures> shown = loadNamedPictures();
    if (!shown) return 1;
    const std::vector<cv::Mat>& photos = shown->photos;
    const std::vector<cv::Mat>& frames = shown->frames;
    vision::OnnxModel floatNet("isnet-float.onnx"), eightBitNet("isnet.onnx"), selfie("selfie.onnx"),
        nanodet("nanodet.onnx");
    std::printf("One IS-Net run, processor seconds (least of 3):\n%6s %8s %8s\n", "side", "float", "8-bit");
    for (int side : {160, 256, 320, 768})
        std::printf("%6d %8.3f %8.3f\n", side, runSeconds(floatNet, photos[0], side),
                    runSeconds(eightBitNet, photos[0], side));
    const vision::SubjectModels reference{floatNet, selfie, nanodet}, eightBit{eightBitNet, selfie, nanodet};
    table("Pictures as they are:", photos, reference, eightBit);
    table("Fitted into 960 pixels, as the video modes analyse frames:", frames, reference, eightBit);
    return 0;
}
