/*
 * Checks the vision engine on a drawn picture of coloured boxes, covering instances, faces,
 * people, masks and tags. The expectations take yellow for a face and magenta for a person, so
 * they hold only for an engine that goes by colour.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/engine.h"

namespace {

// White 320×240 with a red box on the left, a blue one on the right, a yellow
// "face" and a magenta "person", through JPEG like a real frame.
cv::Mat scene() {
    // OpenCV keeps channels in blue, green, red order, so (0, 0, 255) is red and (0, 255, 255)
    // yellow.
    cv::Mat picture(240, 320, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(picture, cv::Rect(10, 10, 60, 100), cv::Scalar(0, 0, 255), cv::FILLED);
    cv::rectangle(picture, cv::Rect(250, 10, 60, 100), cv::Scalar(255, 0, 0), cv::FILLED);
    cv::rectangle(picture, cv::Rect(100, 20, 40, 40), cv::Scalar(0, 255, 255), cv::FILLED);
    cv::rectangle(picture, cv::Rect(100, 140, 80, 90), cv::Scalar(255, 0, 255), cv::FILLED);
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", picture, jpeg, {cv::IMWRITE_JPEG_QUALITY, 70});
    // The lossy round trip disturbs colours near the box edges, yet the tests still expect exact
    // mask areas.
    return cv::imdecode(jpeg, cv::IMREAD_COLOR);
}

TEST(ColourVision, SeesEachColourAsOneInstanceInColourOrder) {
    auto observation = vision::engine().foregroundInstances(scene(), 1);
    ASSERT_TRUE(observation);
    EXPECT_EQ(observation->allInstances(), (std::vector<int>{1, 2, 3, 4}));  // red, blue, yellow, magenta
    const cv::Mat& labels = observation->instanceMask();
    EXPECT_EQ(labels.size(), cv::Size(128, 128));
    // Arguments are row, then column, on a 128×128 mask of a 320×240 picture: column 15 is x = 37
    // and row 30 is y = 56, inside the red box.
    EXPECT_EQ(labels.at<uchar>(30, 15), 1);
    EXPECT_EQ(labels.at<uchar>(30, 110), 2);
    EXPECT_EQ(labels.at<uchar>(125, 110), 0);
    cv::Mat blue = observation->scaledMask({2});
    EXPECT_EQ(blue.size(), cv::Size(320, 240));
    EXPECT_EQ(cv::countNonZero(blue), 60 * 100);
    cv::Mat red = observation->scaledMask({1});
    EXPECT_EQ(red.at<uchar>(50, 40), 255);
    EXPECT_EQ(red.at<uchar>(50, 280), 0);
}

TEST(ColourVision, FacesHumansAndPersonMaskInTheUprightFrame) {
    // Orientation 6: the stored picture is turned clockwise to be upright.
    cv::Mat stored;
    // Turning the scene the opposite way first makes the upright frame equal to scene(), so its
    // coordinates apply below.
    cv::rotate(scene(), stored, cv::ROTATE_90_COUNTERCLOCKWISE);
    std::vector<vision::Rect> faces = vision::engine().faces(stored, 6);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_NEAR(faces[0].x, 100 / 320.0, 0.01);
    // Rectangles are fractions of the upright picture with y growing upwards: the box's top edge
    // at row 20 gives 1 - 20/240, about 0.917.
    EXPECT_NEAR(faces[0].maxY(), 1 - 20 / 240.0, 0.01);
    EXPECT_EQ(vision::engine().humans(stored, 6).size(), 1u);
    cv::Mat person = vision::engine().personSegmenter(vision::Quality::fast)->mask(stored, 6);
    EXPECT_EQ(person.size(), cv::Size(320, 240));
    EXPECT_EQ(cv::countNonZero(person), 80 * 90);
}

TEST(ColourVision, TagsEveryColourAndFindsNothingOnGrey) {
    std::vector<vision::Classification> tags = vision::engine().classify(scene(), 1);
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0].identifier, "red");
    EXPECT_EQ(tags[3].identifier, "magenta");
    // Equal channels carry no hue, so there is no colour to find.
    cv::Mat grey(90, 160, CV_8UC3, cv::Scalar(128, 128, 128));
    EXPECT_FALSE(vision::engine().foregroundInstances(grey, 1));
    EXPECT_TRUE(vision::engine().faces(grey, 1).empty());
    EXPECT_TRUE(vision::engine().classify(grey, 1).empty());
}

}  // namespace
