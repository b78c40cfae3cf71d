// The subject export through the tool built with the colour-field engine, whose
// instance mask is 128x128 with one label per colour in the order red, green,
// blue, yellow, magenta, cyan.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <opencv2/imgcodecs.hpp>

#include "tests/matte/stills/pictures.h"
#include "tests/matte/video/movies.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

using namespace matte_test;
using testing_support::Outcome;
using testing_support::run;
using testing_support::TempDir;
using testing_support::tool;
using testing_support::writeFile;

namespace {

Outcome exportSubjects(const std::string& input, const std::string& seconds, const std::string& folder) {
    return run(tool("vantry-matte-scripted"), {"subjects", input, seconds, folder});
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

std::set<int> valuesOf(const cv::Mat& grey) {
    std::set<int> values;
    for (int r = 0; r < grey.rows; ++r)
        for (int c = 0; c < grey.cols; ++c) values.insert(grey.at<uint8_t>(r, c));
    return values;
}

}  // namespace

TEST(SubjectExport, WritesTheFrameAndItsLabels) {
    TempDir dir;
    const cv::Size size(4000, 3000);
    drawPicture(dir / "in.png", size,
                {{"red", {400, 400, 800, 600}}, {"blue", {2400, 400, 800, 600}}, {"lime", {1600, 1800, 800, 600}}});
    const std::string folder = dir / "a/b/out";
    Outcome outcome = exportSubjects(dir / "in.png", "12", folder);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "subjects 3\n");

    const cv::Mat frame = cv::imread(folder + "/frame.jpg", cv::IMREAD_UNCHANGED);
    EXPECT_EQ(frame.size(), cv::Size(1280, 960));
    EXPECT_EQ(frame.type(), CV_8UC3);
    const cv::Mat labels = cv::imread(folder + "/labels.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(labels.type(), CV_8UC1);
    EXPECT_EQ(labels.size(), cv::Size(128, 128));
    EXPECT_EQ(valuesOf(labels), (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(labels.at<uint8_t>(0.67 * 128, 0.5 * 128), 2);  // lime, the second colour
}

// A picture that stores a quarter turn gives an upright frame, and the labels
// are of that upright frame.
TEST(SubjectExport, TurnsPicturesUpright) {
    TempDir dir;
    drawPicture(dir / "in.jpg", {320, 240}, {{"red", {0, 0, 80, 60}}});
    setOrientation(dir / "in.jpg", 6);
    Outcome outcome = exportSubjects(dir / "in.jpg", "0", dir / "out");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "subjects 1\n");
    EXPECT_EQ(cv::imread(dir / "out/frame.jpg").size(), cv::Size(240, 320));
    // The stored top-left corner is the upright top-right one.
    const cv::Mat labels = cv::imread(dir / "out/labels.png", cv::IMREAD_UNCHANGED);
    EXPECT_EQ(labels.at<uint8_t>(10, 118), 1);
    EXPECT_EQ(labels.at<uint8_t>(10, 10), 0);
}

// A video gives the frame shown at exactly the moment; a frame without
// subjects writes no labels and removes those of an earlier run, which were
// another frame's.
TEST(SubjectExport, TakesTheVideoFrameAtTheMoment) {
    TempDir dir;
    clip(dir / "in.mp4", "color=gray:s=1600x900:r=10:d=3,drawbox=x=200:y=200:w=400:h=300:color=red:t=fill:"
                         "enable='eq(n,25)'");
    const std::string folder = dir / "out";
    Outcome at = exportSubjects(dir / "in.mp4", "2.5", folder);
    ASSERT_EQ(at.status, 0) << at.err;
    EXPECT_EQ(at.out, "subjects 1\n");
    EXPECT_EQ(cv::imread(folder + "/frame.jpg").size(), cv::Size(1280, 720));
    ASSERT_TRUE(exists(folder + "/labels.png"));

    Outcome before = exportSubjects(dir / "in.mp4", "2.4", folder);
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(before.out, "subjects 0\n");
    EXPECT_FALSE(exists(folder + "/labels.png"));

    Outcome fresh = exportSubjects(dir / "in.mp4", "2.6", dir / "fresh");
    EXPECT_EQ(fresh.out, "subjects 0\n");
    EXPECT_TRUE(exists(dir / "fresh/frame.jpg"));
    EXPECT_FALSE(exists(dir / "fresh/labels.png"));
}

TEST(SubjectExport, FailuresNameWhatCouldNotBeDone) {
    TempDir dir;
    drawPicture(dir / "in.png", {320, 240}, {{"red", {0, 0, 80, 60}}});
    writeFile(dir / "broken.jpg", "not a picture");
    writeFile(dir / "notes.xyz", "not a video");
    writeFile(dir / "file", "x");
    std::filesystem::create_directories(dir / "frameless/frame.jpg");
    std::filesystem::create_directories(dir / "labelless/labels.png");
    const struct {
        std::string input, folder, err;
    } cases[] = {
        {dir / "broken.jpg", dir / "out", "couldn't read the picture\n"},
        {dir / "missing.jpg", dir / "out", "couldn't read the picture\n"},
        {dir / "in.png", dir / "frameless", "couldn't write the frame\n"},
        {dir / "in.png", dir / "labelless", "couldn't write the subjects\n"},
        {dir / "in.png", dir / "file/out", "Not a directory\n"},
    };
    for (const auto& c : cases) {
        Outcome outcome = exportSubjects(c.input, "0", c.folder);
        EXPECT_EQ(outcome.status, 1) << c.err;
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.out, "") << c.err;
    }
    EXPECT_TRUE(exists(dir / "labelless/frame.jpg"));

    // No registered picture type: read as a video, and FFmpeg says why not.
    Outcome unknown = exportSubjects(dir / "notes.xyz", "0", dir / "out");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(testing_support::lines(unknown.err).size(), 1u);
    EXPECT_FALSE(exists(dir / "out/frame.jpg"));
}
