#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/onnx_model.h"
#include "platform/vision/refine.h"

// The per-pixel passes around the models: the tensors the models read and
// the refined masks they give.
namespace {

TEST(ModelInput, EveryValueIsItsChannelNormalisedInItsPlane) {
    // A window of a larger picture: rows that do not follow each other in memory.
    cv::Mat whole(9, 12, CV_8UC3);
    cv::randu(whole, 0, 256);
    const cv::Mat picture = whole(cv::Rect(2, 1, 7, 5));
    const cv::Scalar mean(103.53, 116.28, 123.675), deviation(57.375, 57.12, 58.395);
    for (bool rgb : {false, true}) {
        SCOPED_TRACE(rgb ? "RGB planes" : "BGR planes");
        std::vector<float> tensor = vision::planarTensor(picture, picture.size(), rgb, mean, deviation);
        ASSERT_EQ(tensor.size(), 3u * picture.total());
        for (int channel = 0; channel < 3; ++channel) {
            const size_t plane = static_cast<size_t>(rgb ? 2 - channel : channel) * picture.total();
            for (int y = 0; y < picture.rows; ++y)
                for (int x = 0; x < picture.cols; ++x) {
                    float value = picture.at<cv::Vec3b>(y, x)[channel];
                    float centred = value - static_cast<float>(mean[channel]);
                    float expected = centred / static_cast<float>(deviation[channel]);
                    ASSERT_EQ(tensor[plane + static_cast<size_t>(y) * picture.cols + x], expected)
                        << "channel " << channel << " at " << x << "," << y;
                }
        }
    }
}

// A picture dark left of `edge` and light right of it, with a little texture.
cv::Mat halves(cv::Size size, int edge) {
    cv::Mat picture(size, CV_8UC3, cv::Scalar::all(200));
    picture.colRange(0, edge).setTo(cv::Scalar::all(40));
    cv::Mat noise(size, CV_8UC3);
    cv::randu(noise, 0, 6);
    return picture + noise;
}

struct RefineCase {
    const char* name;
    cv::Size picture;
    int workSide;  // at least the picture's longer side: solved at full size
};

TEST(RefineMask, FlatMaskStaysFlatAndACoarseEdgeMovesToThePictures) {
    const RefineCase cases[] = {{"at full size", {96, 64}, 128}, {"on a smaller working size", {192, 128}, 96}};
    for (const RefineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int edge = c.picture.width * 9 / 16;
        const cv::Mat picture = halves(c.picture, edge);

        cv::Mat flat = vision::refineMask(cv::Mat(8, 12, CV_32F, cv::Scalar(0.6)), picture, c.workSide);
        ASSERT_EQ(flat.size(), c.picture);
        ASSERT_EQ(flat.type(), CV_8UC1);
        double low = 0, high = 0;
        cv::minMaxLoc(flat, &low, &high);
        EXPECT_GE(low, 151);
        EXPECT_LE(high, 155);

        // A coarse mask of 12 columns whose step (at 6 of 12) lies left of
        // the picture's edge (at 9 of 16): the refined edge follows the picture.
        cv::Mat coarse(8, 12, CV_32F, cv::Scalar(0));
        coarse.colRange(0, 6).setTo(1);
        cv::Mat alpha = vision::refineMask(coarse, picture, c.workSide);
        const int row = c.picture.height / 2, span = c.picture.width / 16;
        EXPECT_GT(alpha.at<uchar>(row, span), 230) << "well inside the dark half";
        EXPECT_GT(alpha.at<uchar>(row, edge - 2), 128) << "just left of the picture's edge";
        EXPECT_LT(alpha.at<uchar>(row, edge + 2), 64) << "just right of it";
        EXPECT_LT(alpha.at<uchar>(row, c.picture.width - span), 25) << "well inside the light half";
    }
}

}  // namespace
