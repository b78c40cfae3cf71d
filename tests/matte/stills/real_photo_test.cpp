// The shipped vantry-matte on a real photo: a person in a blue coat between a
// dog (left) and a white horse (right), from darknet's sample data.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

using testing_support::Outcome;
using testing_support::run;
using testing_support::TempDir;
using testing_support::testdata;
using testing_support::tool;

namespace {

// Regions of the 640x424 photo.
const cv::Rect dog(90, 270, 60, 40), person(200, 130, 50, 100), horse(480, 170, 80, 60);

// The mean alpha, from 0 to 255, of a rectangle that must lie inside the picture.
double alphaOf(const cv::Mat& bgra, const cv::Rect& r) {
    cv::Mat alpha;
    cv::extractChannel(bgra(r), alpha, 3);
    return cv::mean(alpha)[0];
}

}  // namespace

TEST(RealPhoto, APointOnTheDogKeepsOnlyTheDog) {
    TempDir dir;
    // The point is at about (149.8, 295.1) in the 640x424 photo, just inside the right edge of the
    // dog region.
    Outcome outcome = run(tool("vantry-matte"), {"image", testdata("person.jpg"), dir / "dog.png", "keep=0:0.234,0.696"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "progress 1.000\ndone " + dir / "dog.png" + "\n");
    const cv::Mat cut = cv::imread(dir / "dog.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(cut.type(), CV_8UC4);
    ASSERT_EQ(cut.size(), cv::Size(640, 424));
    // A real photo does not give perfectly flat masks, so the regions are held to bounds on the
    // mean, not to exactly 255 and 0.
    EXPECT_GT(alphaOf(cut, dog), 200);
    EXPECT_LT(alphaOf(cut, person), 10);
    EXPECT_LT(alphaOf(cut, horse), 10);
    // The strip ends at row 100, above the three regions, the highest of which starts at row 130.
    EXPECT_LT(alphaOf(cut, {0, 0, 640, 100}), 5);  // sky and hills
}

TEST(RealPhoto, EverySubjectWithoutPoints) {
    TempDir dir;
    Outcome outcome = run(tool("vantry-matte"), {"image", testdata("person.jpg"), dir / "all.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const cv::Mat cut = cv::imread(dir / "all.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(cut.type(), CV_8UC4);
    EXPECT_GT(alphaOf(cut, dog), 200);
    EXPECT_GT(alphaOf(cut, person), 200);
    EXPECT_GT(alphaOf(cut, horse), 200);
}

TEST(RealPhoto, SubjectsOfThePhoto) {
    TempDir dir;
    Outcome outcome = run(tool("vantry-matte"), {"subjects", testdata("person.jpg"), "0", dir / "out"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "subjects 3\n");
    const cv::Mat labels = cv::imread(dir / "out/labels.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(labels.type(), CV_8UC1);
    // Each of the three stands on its own label.
    const auto labelAt = [&](const cv::Rect& r) {
        // Scales the centre of a photo region to the label map, whatever its size. The
        // multiplication has to come first: with 100 rows, the dog's row 290 gives 29000 / 424 =
        // 68, while dividing first would give 0.
        return labels.at<uint8_t>((r.y + r.height / 2) * labels.rows / 424, (r.x + r.width / 2) * labels.cols / 640);
    };
    EXPECT_NE(labelAt(dog), 0);
    EXPECT_NE(labelAt(person), 0);
    EXPECT_NE(labelAt(horse), 0);
    // The count alone would not show that these three places belong to different subjects, so each
    // pair is compared.
    EXPECT_NE(labelAt(dog), labelAt(person));
    EXPECT_NE(labelAt(person), labelAt(horse));
    EXPECT_NE(labelAt(dog), labelAt(horse));
}
