#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/instances.h"

// Instances made from hand-drawn saliency maps and object outlines.
namespace {

constexpr int side = 200;

cv::Mat emptyMap() { return cv::Mat(side, side, CV_32F, cv::Scalar(0)); }

// A picture without edges: where outlines overlap, only their boxes part them.
const cv::Mat grey(side, side, CV_8UC3, cv::Scalar::all(128));

// An outline whose crop sees `drawn` (map-sized, CV_32F) over `area`.
vision::Outline outline(cv::Rect box, cv::Rect area, const cv::Mat& drawn) {
    return {box, area, drawn(area).clone()};
}

int labelAt(const vision::Instances& found, int x, int y) { return found.labels.at<uchar>(y, x); }

int count(const vision::Instances& found) {
    double highest = 0;
    cv::minMaxLoc(found.labels, nullptr, &highest);
    return static_cast<int>(highest);
}

// Two people side by side, each crop seeing both: each keeps the half nearer its own box.
TEST(Instances, TouchingObjectsStayApart) {
    cv::Mat seen = emptyMap();
    seen(cv::Rect(40, 40, 120, 120)).setTo(0.9);
    cv::Rect left(40, 40, 60, 120), right(100, 40, 60, 120);
    vision::Instances found = vision::labelInstances(
        emptyMap(), grey, {outline(left, cv::Rect(20, 20, 100, 160), seen), outline(right, cv::Rect(80, 20, 100, 160), seen)});
    ASSERT_EQ(count(found), 2);
    EXPECT_NE(labelAt(found, 60, 100), labelAt(found, 140, 100));
    EXPECT_EQ(labelAt(found, 60, 100), labelAt(found, 95, 150));
    EXPECT_EQ(labelAt(found, 140, 100), labelAt(found, 105, 50));
    EXPECT_EQ(labelAt(found, 30, 100), 0) << "outside the outlines";
}

// What lies in a crop but apart from the object (a neighbour's arm) is not the object.
TEST(Instances, AnObjectKeepsOnlyItsLargestPart) {
    cv::Mat seen = emptyMap();
    seen(cv::Rect(60, 60, 60, 100)).setTo(0.9);
    seen(cv::Rect(125, 60, 10, 40)).setTo(0.9);
    vision::Instances found = vision::labelInstances(emptyMap(), grey, {outline({60, 60, 80, 100}, {40, 40, 120, 140}, seen)});
    ASSERT_EQ(count(found), 1);
    EXPECT_EQ(labelAt(found, 90, 100), 1);
    EXPECT_EQ(labelAt(found, 130, 80), 0);
}

TEST(Instances, SalientRegionsNoObjectExplains) {
    struct Case {
        const char* what;
        cv::Rect region;
        int instances;
    };
    const cv::Rect box(20, 20, 60, 60);
    const Case cases[] = {
        {"a region apart from the object", {120, 120, 40, 40}, 2},
        {"a region inside the object's box, not its outline", {60, 25, 15, 15}, 1},
        {"a speck", {150, 150, 8, 8}, 1},
        {"a smaller region hanging on the object", {25, 75, 20, 20}, 1},
    };
    for (const Case& c : cases) {
        cv::Mat saliency = emptyMap(), seen = emptyMap();
        saliency(c.region).setTo(0.8);
        seen(cv::Rect(25, 45, 30, 30)).setTo(0.9);
        vision::Instances found = vision::labelInstances(saliency, grey, {outline(box, {10, 10, 80, 80}, seen)});
        EXPECT_EQ(count(found), c.instances) << c.what;
    }
}

// A person too small or hidden for the crop's model, standing by a salient
// barrier: the saliency in the person's box is the person, the barrier apart.
TEST(Instances, AFaintOutlineTakesTheSaliencyInItsBox) {
    cv::Mat saliency = emptyMap(), seen = emptyMap();
    saliency(cv::Rect(50, 40, 20, 60)).setTo(0.8);
    saliency(cv::Rect(40, 50, 160, 12)).setTo(0.8);  // larger than the person: not a part of them
    seen(cv::Rect(55, 45, 3, 3)).setTo(0.9);
    vision::Instances found = vision::labelInstances(saliency, grey, {outline({45, 35, 30, 70}, {35, 25, 50, 90}, seen)});
    ASSERT_EQ(count(found), 2);
    EXPECT_GT(labelAt(found, 60, 80), 0);
    EXPECT_GT(labelAt(found, 150, 55), 0);
    EXPECT_NE(labelAt(found, 60, 80), labelAt(found, 150, 55));
}

TEST(Instances, LabelledByDecreasingAreaSmallObjectsKept) {
    cv::Mat saliency = emptyMap(), seen = emptyMap();
    saliency(cv::Rect(100, 100, 80, 80)).setTo(0.8);
    seen(cv::Rect(20, 20, 30, 40)).setTo(0.9);
    seen(cv::Rect(70, 20, 7, 7)).setTo(0.9);  // below a speck of saliency, a detected object all the same
    seen(cv::Rect(90, 20, 3, 3)).setTo(0.9);  // too small even for an object
    vision::Instances found = vision::labelInstances(
        saliency, grey, {outline({20, 20, 30, 40}, {15, 15, 40, 50}, seen), outline({70, 20, 7, 7}, {66, 16, 15, 15}, seen),
                   outline({90, 20, 3, 3}, {88, 18, 7, 7}, seen)});
    ASSERT_EQ(count(found), 3);
    EXPECT_EQ(labelAt(found, 140, 140), 1);
    EXPECT_EQ(labelAt(found, 35, 40), 2);
    EXPECT_EQ(labelAt(found, 73, 23), 3);
    EXPECT_EQ(labelAt(found, 91, 21), 0);
}

// Near an object its own outline gives the soft edge, elsewhere the saliency.
TEST(Instances, SoftMapFromOutlinesAndSaliency) {
    cv::Mat saliency = emptyMap(), seen = emptyMap();
    saliency.setTo(0.3);
    seen.setTo(0.1);
    seen(cv::Rect(50, 50, 40, 40)).setTo(0.9);
    vision::Instances found = vision::labelInstances(saliency, grey, {outline({50, 50, 40, 40}, {30, 30, 80, 80}, seen)});
    EXPECT_FLOAT_EQ(found.soft.at<float>(70, 70), 0.9f);
    EXPECT_FLOAT_EQ(found.soft.at<float>(47, 70), 0.1f) << "just outside the box, within its reach";
    EXPECT_FLOAT_EQ(found.soft.at<float>(150, 150), 0.3f);
    EXPECT_EQ(found.soft.size(), saliency.size());
}

TEST(Instances, NothingFound) {
    vision::Instances found = vision::labelInstances(emptyMap(), grey, {});
    EXPECT_EQ(count(found), 0);
    EXPECT_FALSE(vision::makeObservation(cv::Mat(side, side, CV_8UC3, cv::Scalar(0)), found));
}

}  // namespace
