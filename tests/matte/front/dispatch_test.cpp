/*
 * Runs the matte tool with bad arguments and calls its argument helpers directly. The process
 * tests go through expectError, which compares status, error text and output exactly. The helper
 * tests build a full argument vector with withProgram, because the helpers count positions from
 * the program name. Together they fix which check comes first and what a missing or unreadable
 * value falls back to.
 */
#include "matte/front/dispatch.h"

#include <gtest/gtest.h>

#include "tests/support/run.h"

using testing_support::run;
using testing_support::tool;

namespace {

const std::string usage = "usage: vantry-matte video|image <in> <out> [quality]\n";
const std::string subjectsUsage = "usage: vantry-matte subjects <in> <seconds> <out-dir>\n";

// Errors go to the error output alone: the normal output must stay empty, and the status is 1.
void expectError(const std::vector<std::string>& arguments, const std::string& err) {
    testing_support::Outcome outcome = run(tool("vantry-matte"), arguments);
    EXPECT_EQ(outcome.status, 1) << testing::PrintToString(arguments);
    EXPECT_EQ(outcome.err, err) << testing::PrintToString(arguments);
    EXPECT_EQ(outcome.out, "") << testing::PrintToString(arguments);
}

std::vector<std::string> withProgram(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "vantry-matte");
    return rest;
}

}  // namespace

TEST(MatteDispatch, ArgumentErrorsAreExact) {
    // The number of arguments is checked before the mode: "bogus" with one argument gets the usage
    // text, and only with two is it called unknown. The subjects mode needs three and has its own
    // usage line. The byte FF has to come back unchanged.
    expectError({}, usage);
    expectError({"video"}, usage);
    expectError({"look", "in.mov"}, usage);
    expectError({"video", "in.mov"}, usage);
    expectError({"bogus", "a"}, usage);
    expectError({""}, usage);
    expectError({"subjects", "in.mov", "3"}, subjectsUsage);
    expectError({"bogus", "a", "b"}, "unknown mode bogus\n");
    expectError({"VIDEO", "a", "b"}, "unknown mode VIDEO\n");
    expectError({"", "a", "b"}, "unknown mode \n");
    expectError({"bogus\xff", "a", "b", "c"}, "unknown mode bogus\xff\n");
}

TEST(MatteDispatch, QualityIsTheFirstQualityWordAfterTheOutput) {
    EXPECT_EQ(Matte::qualityWord(withProgram({"video", "in", "out"})), "balanced");
    EXPECT_EQ(Matte::qualityWord(withProgram({"video", "in", "out", "fast", "accurate"})), "fast");
    EXPECT_EQ(Matte::qualityWord(withProgram({"video", "in", "out", "FAST"})), "balanced");
    EXPECT_EQ(Matte::qualityWord(withProgram({"video", "in", "out", "keep=1", "x", "accurate"})), "accurate");
    // The words at the input and output positions don't count, even when they spell a quality.
    EXPECT_EQ(Matte::qualityWord(withProgram({"video", "fast", "fast"})), "balanced");
}

TEST(MatteDispatch, FacesStepAndSubjectsMomentFallBack) {
    // Text that is no number gives the default of 0.25, while a number below 0.05 is raised to it.
    // NaN and minus infinity are numbers, so they end at 0.05 and not at the default.
    const struct {
        std::vector<std::string> rest;
        double step;
    } steps[] = {
        {{}, 0.25}, {{"0.01"}, 0.05}, {{"abc"}, 0.25}, {{" 2"}, 0.25}, {{"2"}, 2},
        {{"nan"}, 0.05}, {{"-inf"}, 0.05}, {{"0x1p-1"}, 0.5}, {{""}, 0.25},
    };
    for (const auto& s : steps) {
        std::vector<std::string> arguments = withProgram({"faces", "in", "out"});
        arguments.insert(arguments.end(), s.rest.begin(), s.rest.end());
        EXPECT_EQ(Matte::facesStep(arguments), s.step) << testing::PrintToString(s.rest);
    }
    // Unlike the step, an unreadable moment falls back to 0.
    EXPECT_EQ(Matte::subjectsMoment(withProgram({"subjects", "in", "abc", "dir"})), 0);
    EXPECT_EQ(Matte::subjectsMoment(withProgram({"subjects", "in", "2.5", "dir"})), 2.5);
}
