// The look mode end to end on real photos, drawn videos and bad input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/run.h"
#include "tests/support/screen_recording.h"
#include "tests/support/temp_dir.h"

using testing_support::lines;
using testing_support::mustRun;
using testing_support::Outcome;
using testing_support::run;
using testing_support::TempDir;
using testing_support::testdata;
using testing_support::tool;

namespace {

// One parsed look line: the printed moment and the JSON after it.
struct Looked {
    double at;
    nlohmann::json result;
};

// Picks the look lines out of the output and skips the rest, so callers that care about progress
// lines must check those themselves.
std::vector<Looked> looksIn(const Outcome& outcome) {
    std::vector<Looked> looks;
    for (const std::string& line : lines(outcome.out)) {
        if (line.rfind("look ", 0) != 0) continue;
        // The search starts after the prefix. In "look 2.500 {...}" the next space is at 10, so
        // the moment is the five characters from 5 and the JSON starts at 11. Later spaces belong
        // to the JSON.
        size_t space = line.find(' ', 5);
        looks.push_back({std::stod(line.substr(5, space - 5)), nlohmann::json::parse(line.substr(space + 1))});
    }
    return looks;
}

// Keeps the order of the result, as the tests compare it.
std::vector<std::string> tagIds(const nlohmann::json& result) {
    std::vector<std::string> ids;
    for (const auto& tag : result["tags"]) ids.push_back(tag["id"]);
    return ids;
}

// A still picture of flat colour fields, as the colour-field engine sees them.
void colourPicture(const std::string& path) {
    // The fields don't touch and lie on white, so each colour stays a region of its own. PNG keeps
    // the colours exact.
    mustRun("ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=white:s=640x360", "-vf",
                       "drawbox=x=0:y=0:w=100:h=100:color=red:t=fill,"
                       "drawbox=x=120:y=0:w=100:h=100:color=0x00ff00:t=fill,"
                       "drawbox=x=240:y=0:w=100:h=100:color=blue:t=fill,"
                       "drawbox=x=360:y=0:w=100:h=100:color=yellow:t=fill,"
                       "drawbox=x=480:y=0:w=100:h=100:color=magenta:t=fill,"
                       "drawbox=x=0:y=200:w=100:h=100:color=cyan:t=fill",
                       "-frames:v", "1", path});
}

}  // namespace

TEST(LookMode, ARealPhotoIsLookedAtOnceAtZero) {
    // Two moments are asked for, but a still picture has only one: a single look at 0 is expected,
    // and one progress line that is already complete.
    Outcome outcome = run(tool("vantry-matte"), {"look", testdata("person.jpg"), "5,6"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::vector<std::string> out = lines(outcome.out);
    ASSERT_EQ(out.size(), 2u) << outcome.out;
    EXPECT_EQ(out[1], "progress 1.000");
    std::vector<Looked> looks = looksIn(outcome);
    ASSERT_EQ(looks.size(), 1u);
    EXPECT_EQ(out[0].rfind("look 0.000 {", 0), 0u);
    std::vector<std::string> ids = tagIds(looks[0].result);
    // Looked up by name and not by place, since the real engine's exact ranking is not fixed here.
    for (const char* expected : {"person", "dog", "horse"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), expected), ids.end()) << expected << " in " << out[0];
    EXPECT_LE(ids.size(), 8u);
    // Starts at the highest possible confidence, so the first tag is checked against 1 and each
    // later one against its predecessor.
    double previous = 1;
    for (const auto& tag : looks[0].result["tags"]) {
        double c = tag["c"];
        // Widened from single precision, 0.3 is slightly more than the double 0.3, so the bound
        // has to be written the same way as the value.
        EXPECT_GE(c, double(0.3f));
        EXPECT_LE(c, previous);
        EXPECT_EQ(c, double(float(c)));  // two decimals in single precision, widened
        previous = c;
    }
}

TEST(LookMode, TagsOfTheColourEngineInConfidenceOrder) {
    TempDir dir;
    colourPicture(dir / "colours.png");
    Outcome outcome = run(tool("vantry-matte-scripted"), {"look", dir / "colours.png", "1"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::vector<Looked> looks = looksIn(outcome);
    ASSERT_EQ(looks.size(), 1u);
    // The engine answers in colour order, cyan below 0.3 and yellow at exactly 0.3.
    EXPECT_EQ(tagIds(looks[0].result), (std::vector<std::string>{"green", "magenta", "blue", "red", "yellow"}));
    // Comparing with the plain double 0.9 would fail, because the value went through single
    // precision.
    EXPECT_EQ(looks[0].result["tags"][0]["c"].get<double>(), double(0.9f));
    EXPECT_EQ(looks[0].result["tags"][4]["c"].get<double>(), double(0.3f));
    // No text still gives an empty list, not a missing field.
    EXPECT_EQ(looks[0].result["lines"], nlohmann::json::array());
}

TEST(LookMode, MomentsOfAVideoWithTextTopLineFirst) {
    TempDir dir;
    screen_recording::Scene scene;
    scene.width = 640;
    scene.height = 360;
    scene.seconds = 3;
    const std::vector<std::string> text{"Quarterly report", "prices and weather"};
    // The baselines are at 120 and 200, far enough apart for two separate lines whose order from
    // the top is clear.
    for (size_t i = 0; i < text.size(); ++i)
        scene.add(screen_recording::Text{.text = text[i], .x = "40", .baseline = std::to_string(120 + 80 * int(i)),
                                         .size = 36, .colour = "0x101010", .mono = false, .enable = ""});
    screen_recording::render(scene, dir / "text.mp4");

    // Only 2.5 and 1e1 remain. The word, the empty entry, the negative and the infinite one are
    // dropped before counting, so each remaining moment is worth half the progress.
    Outcome outcome = run(tool("vantry-matte"), {"look", dir / "text.mp4", "2.5,abc,,-1,inf,1e1"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::vector<std::string> out = lines(outcome.out);
    ASSERT_EQ(out.size(), 3u) << outcome.out;
    EXPECT_EQ(out[0].rfind("look 2.500 {", 0), 0u);
    EXPECT_EQ(out[1], "progress 0.500");  // 10 s lies beyond the end: no look, but its progress
    EXPECT_EQ(out[2], "progress 1.000");
    EXPECT_EQ(looksIn(outcome)[0].result["lines"], nlohmann::json(text)) << out[0];

    // A number with a space in front is not read, so " 2" is dropped and 1 is the only moment: one
    // look and one progress line.
    Outcome spaced = run(tool("vantry-matte"), {"look", dir / "text.mp4", "1, 2"});
    EXPECT_EQ(lines(spaced.out).size(), 2u);
    EXPECT_EQ(looksIn(spaced).at(0).at, 1.0);
    // With no usable moment there is nothing to do, which counts as success without output.
    Outcome none = run(tool("vantry-matte"), {"look", dir / "text.mp4", ",x,-3"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
}

TEST(LookMode, BadInput) {
    TempDir dir;
    // The name promises a picture but the content is none: this is an error, and it is reported
    // before any progress.
    testing_support::writeFile(dir / "fake.jpg", "not a picture at all");
    Outcome fake = run(tool("vantry-matte"), {"look", dir / "fake.jpg", "1"});
    EXPECT_EQ(fake.status, 1);
    EXPECT_EQ(fake.err, "couldn't read the picture\n");
    EXPECT_EQ(fake.out, "");

    mustRun("ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a",
                       "aac", dir / "audio.m4a"});
    // Sound without pictures gives no looks, yet each moment still counts as done.
    Outcome audio = run(tool("vantry-matte"), {"look", dir / "audio.m4a", "0.5,1"});
    EXPECT_EQ(audio.status, 0) << audio.err;
    EXPECT_EQ(audio.out, "progress 0.500\nprogress 1.000\n");

    // A missing video is treated like a moment without a picture: progress and status 0, where the
    // faces mode reports an error.
    Outcome missing = run(tool("vantry-matte"), {"look", dir / "missing.mov", "1"});
    EXPECT_EQ(missing.status, 0) << missing.err;
    EXPECT_EQ(missing.out, "progress 1.000\n");
}
