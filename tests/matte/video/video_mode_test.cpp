// The whole-video matte through the tool built with the colour-field engine:
// magenta is a person, every saturated colour a subject.

#include <gtest/gtest.h>

#include "tests/matte/video/movies.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

using namespace matte_test;
using testing_support::Outcome;
using testing_support::run;
using testing_support::TempDir;
using testing_support::tool;

namespace {

const cv::Rect left(40, 40, 60, 60), right(220, 140, 60, 60);

Outcome matte(const std::string& input, const std::string& output) {
    return run(tool("vantry-matte-scripted"), {"video", input, output, "fast"});
}

cv::Rect inner(const cv::Rect& r) { return {r.x + 8, r.y + 8, r.width - 16, r.height - 16}; }

bool white(const cv::Mat& frame, const cv::Rect& r) { return meanOf(frame, inner(r)) > 220; }
bool black(const cv::Mat& frame, const cv::Rect& r) { return meanOf(frame, r) < 25; }

}  // namespace

// A person on the first frame: person masks for every frame, also once the
// person has left and only another subject remains.
TEST(WholeVideoMatte, OpeningOnAPersonMattesPeopleThroughout) {
    TempDir dir;
    clip(dir / "in.mp4", scene({box("magenta", left, "lt(t,1)"), box("red", right, "1")}));
    Outcome outcome = matte(dir / "in.mp4", dir / "out.mov");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = testing_support::lines(outcome.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "progress 1.000");
    EXPECT_EQ(lines.back(), "done " + dir / "out.mov");
    const std::vector<double> progress = progressOf(outcome.out);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.front(), 0);

    const MovieFacts movie = facts(dir / "out.mov");
    EXPECT_EQ(movie.codec, "h264");
    EXPECT_EQ(movie.times.size(), 20u);
    const std::vector<cv::Mat> frames = greyFrames(dir / "out.mov");
    ASSERT_EQ(frames.size(), 20u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(white(frames[i], left), i < 10) << i;
        EXPECT_TRUE(black(frames[i], right)) << i;
    }
}

// No person on the first frame but a subject: subject masks throughout, even
// after a person shows up; frames without any subject are left out.
TEST(WholeVideoMatte, OpeningOnASubjectMattesSubjectsAndSkipsEmptyFrames) {
    TempDir dir;
    clip(dir / "in.mp4", scene({box("red", right, "lt(t,1)"), box("magenta", left, "gte(t,1.5)")}));
    Outcome outcome = matte(dir / "in.mp4", dir / "out.mov");
    ASSERT_EQ(outcome.status, 0) << outcome.err;

    const MovieFacts movie = facts(dir / "out.mov");
    ASSERT_EQ(movie.times.size(), 15u);
    EXPECT_NEAR(movie.times[9], 0.9, 0.002);
    EXPECT_NEAR(movie.times[10], 1.5, 0.002);
    const std::vector<cv::Mat> frames = greyFrames(dir / "out.mov");
    ASSERT_EQ(frames.size(), 15u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(white(frames[i], right), i < 10) << i;
        EXPECT_EQ(white(frames[i], left), i >= 10) << i;
    }
}

// Neither a person nor a subject on the first frame: people throughout.
TEST(WholeVideoMatte, OpeningOnNothingMattesPeople) {
    TempDir dir;
    clip(dir / "in.mp4", scene({box("magenta", left, "gte(t,1)"), box("red", right, "gte(t,1)")}));
    Outcome outcome = matte(dir / "in.mp4", dir / "out.mov");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<cv::Mat> frames = greyFrames(dir / "out.mov");
    ASSERT_EQ(frames.size(), 20u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(white(frames[i], left), i >= 10) << i;
        EXPECT_TRUE(black(frames[i], right)) << i;
    }
}

// Matroska written to a pipe tells no duration: no progress until the end.
TEST(WholeVideoMatte, UnknownDurationPrintsOnlyTheFinalProgress) {
    TempDir dir;
    Outcome piped = run("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", scene({box("magenta", left, "1")}),
                                   "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "matroska", "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    testing_support::writeFile(dir / "in.mkv", piped.out);
    Outcome outcome = matte(dir / "in.mkv", dir / "out.mov");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "progress 1.000\ndone " + dir / "out.mov" + "\n");
    EXPECT_EQ(facts(dir / "out.mov").times.size(), 20u);
}
