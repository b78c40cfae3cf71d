#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "platform/vision/subject_analysis.h"
#include "tests/support/instance_overlap.h"
#include "tests/support/run.h"

// The tools' 8-bit IS-Net finds the instances the float model it was made
// from finds (isnet-float.onnx, which the build keeps beside it), on real
// photos: a quantisation step that went wrong merges, splits or loses them.
namespace {

TEST(EightBitIsNet, FindsTheFloatModelsInstances) {
    vision::OnnxModel floatNet("isnet-float.onnx"), eightBitNet("isnet.onnx"), selfie("selfie.onnx"),
        nanodet("nanodet.onnx");
    const vision::SubjectModels reference{floatNet, selfie, nanodet}, eightBit{eightBitNet, selfie, nanodet};
    for (const char* name : {"person.jpg", "horses.jpg", "kite.jpg", "messi5.jpg"}) {
        SCOPED_TRACE(name);
        const cv::Mat photo = cv::imread(testing_support::testdata(name), cv::IMREAD_COLOR);
        ASSERT_FALSE(photo.empty()) << "missing test media: run ./setup";
        const cv::Mat expected = vision::subjectInstances(reference, photo).labels;
        const cv::Mat found = vision::subjectInstances(eightBit, photo).labels;
        EXPECT_EQ(testing_support::instanceCount(found), testing_support::instanceCount(expected));
        EXPECT_GT(testing_support::meanBestOverlap(expected, found), 0.95);
    }
}

}  // namespace
