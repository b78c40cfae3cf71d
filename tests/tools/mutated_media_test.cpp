// Damaged copies of small real media (flipped bits, cut short, header only)
// through every mode: each run ends with status 0 or one error line, a failed
// run leaves the earlier outputs as they were, and no run leaves files in its
// own $TMPDIR. Fixed seeds keep the copies the same from run to run.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/matte/video/movies.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/clean_runs.h"

using namespace tools_test;
using testing_support::Outcome;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::testdata;
using testing_support::tool;
using testing_support::writeFile;

namespace {

struct Damage {
    std::string name;
    std::string (*apply)(const std::string& bytes, unsigned seed);
};

std::string flipBits(const std::string& bytes, unsigned seed) {
    std::string damaged = bytes;
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> at(0, damaged.size() - 1);
    for (int i = 0; i < 24; ++i) damaged[at(random)] ^= static_cast<char>(1u << (random() % 8));
    return damaged;
}

std::string cutShort(const std::string& bytes, unsigned seed) {
    std::mt19937 random(seed);
    return bytes.substr(0, std::uniform_int_distribution<size_t>(1, bytes.size() - 1)(random));
}

std::string headerOnly(const std::string& bytes, unsigned) { return bytes.substr(0, 64); }

const Damage damages[] = {{"flipped", flipBits}, {"cut", cutShort}, {"header", headerOnly}};

// Outputs of every mode, filled with a marker before each run.
const char* const outputs[] = {"out.mov", "kept.mov", "out.png", "subjects/frame.jpg", "subjects/labels.png",
                               "faces.json"};

void markOutputs(const std::string& folder) {
    std::filesystem::create_directories(folder + "/subjects");
    for (const char* name : outputs) writeFile(folder + "/" + name, "earlier");
}

void expectMarkedOutputs(const std::string& folder, const std::string& what) {
    for (const char* name : outputs) EXPECT_EQ(readFile(folder + "/" + name), "earlier") << what << ": " << name;
}

// The damaged copies of a file, named after the original with its extension.
std::vector<std::string> damagedCopies(const std::string& original, const std::string& folder, unsigned seed) {
    const std::string bytes = readFile(original);
    const std::filesystem::path path(original);
    std::vector<std::string> copies;
    for (const Damage& damage : damages) {
        const std::string copy = folder + "/" + path.stem().string() + "-" + damage.name + path.extension().string();
        writeFile(copy, damage.apply(bytes, seed));
        copies.push_back(copy);
    }
    return copies;
}

}  // namespace

TEST(MutatedMedia, EveryMatteModeEndsCleanlyAndKeepsEarlierOutputs) {
    TempDir dir;
    const std::string clip = dir / "megamind.mp4";
    matte_test::ffmpeg({"-i", testdata("megamind.avi"), "-t", "1", "-vf", "scale=160:-2", "-c:v", "libx264", "-preset",
                        "ultrafast", "-an", clip});
    std::vector<std::string> inputs;
    unsigned seed = 13;
    for (const std::string& original : {clip, testdata("portrait.jpg"), testdata("basketball1.png")})
        for (const std::string& copy : damagedCopies(original, dir.path(), seed++)) inputs.push_back(copy);

    for (const std::string& input : inputs) {
        for (const auto& arguments : everyMatteMode(input, dir / "out")) {
            const std::string what = testing::PrintToString(arguments);
            markOutputs(dir / "out");
            Outcome outcome =
                runLeavingNoTemporaries(tool("vantry-matte-scripted"), arguments, dir / "tmp");
            expectCleanEnd(outcome, what);
            if (outcome.status == 1) expectMarkedOutputs(dir / "out", what);
        }
    }
}

TEST(MutatedMedia, SpeechEndsCleanly) {
    TempDir dir;
    for (const std::string& input : damagedCopies(testdata("goforward.wav"), dir.path(), 7)) {
        Outcome outcome = runLeavingNoTemporaries(tool("vantry-speech"), {input, "en-US"}, dir / "tmp");
        ASSERT_TRUE(outcome.status == 0 || outcome.status == 1) << input << ": " << outcome.status;
        // Its progress lines go to stderr too; an error line can only be the last.
        std::vector<std::string> lines = testing_support::lines(outcome.err);
        if (outcome.status == 1) {
            ASSERT_FALSE(lines.empty()) << input;
            EXPECT_EQ(lines.back().rfind("error ", 0), 0u) << input << ": " << lines.back();
            lines.pop_back();
        }
        for (const std::string& line : lines) EXPECT_EQ(line.rfind("progress ", 0), 0u) << input << ": " << line;
    }
}
