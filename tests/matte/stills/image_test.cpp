// The image cut-out through the tool built with the colour-field engine.

#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "tests/matte/stills/pictures.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

using namespace matte_test;
using testing_support::Outcome;
using testing_support::readFile;
using testing_support::run;
using testing_support::TempDir;
using testing_support::tool;
using testing_support::writeFile;

namespace {

const cv::Size size(320, 240);
// Between the patches, x from 120 to 200 is plain background at every height.
const cv::Rect red(40, 40, 80, 60), blue(200, 140, 80, 60);

Outcome cutOut(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"image"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run(tool("vantry-matte-scripted"), all);
}

// Leaves out 6 pixels on each side, so 80x60 becomes 68x48 and soft or slightly shifted mask edges
// do not affect the mean.
cv::Rect inner(const cv::Rect& r) { return {r.x + 6, r.y + 6, r.width - 12, r.height - 12}; }

// The mean alpha of a rectangle of a BGRA picture.
double alphaOf(const cv::Mat& bgra, const cv::Rect& r) {
    cv::Mat alpha;
    // bgra(r) is a view into the picture, not a copy, and channel 3 is alpha. The rectangle must
    // lie inside the picture, or OpenCV throws.
    cv::extractChannel(bgra(r), alpha, 3);
    return cv::mean(alpha)[0];
}

// A cut-out is an 8-bit RGBA PNG whatever the name says.
cv::Mat readCutOut(const std::string& path) {
    const std::string bytes = readFile(path);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The header chunk's data starts at byte 16: width and height take 4 bytes each, so bit depth
    // is byte 24 and colour type byte 25. A shorter file gives 0 and fails the check instead of
    // being read past its end.
    EXPECT_EQ(bytes.size() > 25 ? bytes[24] : 0, 8);  // bit depth
    EXPECT_EQ(bytes.size() > 25 ? bytes[25] : 0, 6);  // colour type: RGB with alpha
    return cv::imread(path, cv::IMREAD_UNCHANGED);
}

}  // namespace

TEST(ImageMatte, CutsOutEverySubject) {
    TempDir dir;
    drawPicture(dir / "in.png", size, {{"red", red}, {"blue", blue}});
    // The output already exists and is named .jpg: the run has to replace it and still write a
    // PNG.
    writeFile(dir / "cut.jpg", "previous");
    Outcome outcome = cutOut({dir / "in.png", dir / "cut.jpg"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "progress 1.000\ndone " + dir / "cut.jpg" + "\n");

    const cv::Mat cut = readCutOut(dir / "cut.jpg");
    ASSERT_EQ(cut.type(), CV_8UC4);
    ASSERT_EQ(cut.size(), size);
    EXPECT_EQ(alphaOf(cut, inner(red)), 255);
    EXPECT_EQ(alphaOf(cut, inner(blue)), 255);
    EXPECT_EQ(alphaOf(cut, {140, 0, 40, 240}), 0);
    // at takes the row, then the column: this is x 80, y 70, the centre of red. OpenCV keeps blue
    // first, so index 2 is red; the bounds allow for small colour shifts.
    const cv::Vec4b redPixel = cut.at<cv::Vec4b>(70, 80);
    EXPECT_GT(redPixel[2], 240);
    EXPECT_LT(redPixel[0], 15);
}

// The keep time plays no part; a point in the background near a subject
// still chooses it.
TEST(ImageMatte, KeepsOnlyThePointedSubjects) {
    TempDir dir;
    drawPicture(dir / "in.png", size, {{"red", red}, {"blue", blue}});
    // centreOf(blue, size) gives 0.7500,0.7083, from 240 / 320 and 170 / 240.
    const struct {
        std::string keep;
        bool redKept, blueKept;
    } cases[] = {
        {"keep=99:" + centreOf(blue, size), false, true},
        {"keep=-3:0.36,0.3", true, false},  // 6 px right of the red box: 2 grid cells
        {"keep=0:" + centreOf(red, size) + ";" + centreOf(blue, size), true, true},
    };
    for (const auto& c : cases) {
        Outcome outcome = cutOut({dir / "in.png", dir / "cut.png", c.keep});
        ASSERT_EQ(outcome.status, 0) << c.keep << outcome.err;
        const cv::Mat cut = readCutOut(dir / "cut.png");
        EXPECT_EQ(alphaOf(cut, inner(red)), c.redKept ? 255 : 0) << c.keep;
        EXPECT_EQ(alphaOf(cut, inner(blue)), c.blueKept ? 255 : 0) << c.keep;
    }
}

// The picture is read upright, by its EXIF orientation, and points with it.
TEST(ImageMatte, ReadsThePictureUpright) {
    TempDir dir;
    drawPicture(dir / "turned.jpg", size, {{"red", red}, {"blue", blue}});
    setOrientation(dir / "turned.jpg", 6);
    // Orientation 6: the stored picture turned a quarter clockwise.
    const cv::Size upright(240, 320);
    // A clockwise quarter turn moves (x, y) to (240 - y, x) and swaps the sides, so red (40, 40,
    // 80, 60) becomes (140, 40, 60, 80). The height is subtracted too because the stored
    // bottom-left corner becomes the upright top-left one.
    const cv::Rect redUpright(240 - red.y - red.height, red.x, red.height, red.width);
    const cv::Rect blueUpright(240 - blue.y - blue.height, blue.x, blue.height, blue.width);
    Outcome outcome = cutOut({dir / "turned.jpg", dir / "cut.png", "keep=0:" + centreOf(redUpright, upright)});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const cv::Mat cut = readCutOut(dir / "cut.png");
    ASSERT_EQ(cut.size(), upright);
    EXPECT_EQ(alphaOf(cut, inner(redUpright)), 255);
    EXPECT_EQ(alphaOf(cut, inner(blueUpright)), 0);
}

TEST(ImageMatte, FailuresLeaveThePreviousOutput) {
    TempDir dir;
    drawPicture(dir / "in.png", size, {{"red", red}});
    drawPicture(dir / "empty.png", size, {});
    writeFile(dir / "broken.png", "not a picture");
    writeFile(dir / "cut.png", "previous");
    // A plain file, so that file/cut.png has a parent that is no directory.
    writeFile(dir / "file", "x");
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{dir / "empty.png", dir / "cut.png"}, "no subject found in the picture\n"},
        {{dir / "in.png", dir / "cut.png", "keep=0:0.9,0.9"}, "no subject at the chosen spot\n"},
        {{dir / "missing.png", dir / "cut.png"}, "No such file or directory\n"},
        {{dir / "broken.png", dir / "cut.png"}, "couldn't read the picture\n"},
        {{dir / "in.png", dir / "file/cut.png"}, "Not a directory\n"},
    };
    for (const auto& c : cases) {
        Outcome outcome = cutOut(c.arguments);
        EXPECT_EQ(outcome.status, 1) << c.err;
        EXPECT_EQ(outcome.err, c.err);
        // A failure prints nothing on standard output, not even a progress line.
        EXPECT_EQ(outcome.out, "") << c.err;
        EXPECT_EQ(readFile(dir / "cut.png"), "previous") << c.err;
    }
    // Only the five files made above may remain; a leftover temporary file would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5);
}
