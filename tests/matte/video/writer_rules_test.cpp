/*
 * Checks the output size and progress rules as tables of inputs and expected results, with no
 * movie involved.
 */
#include "matte/video/writer_rules.h"

#include <gtest/gtest.h>

#include <cmath>

using Matte::outputSize;
using Matte::ProgressGate;

// Halving takes 1920x1080 to 960x540; smaller frames are not enlarged, but odd sides go up, as 853
// to 854. 4000x3 would scale to a height of 0.72 and gets 2.
TEST(OutputSize, FitsTheLongerSideInto960WithEvenSides) {
    const struct {
        int width, height;
        cv::Size expected;
    } cases[] = {
        {1920, 1080, {960, 540}}, {1080, 1920, {540, 960}}, {1280, 720, {960, 540}},
        {640, 480, {640, 480}},   {853, 480, {854, 480}},   {1, 1, {2, 2}},
        {961, 961, {960, 960}},   {768, 576, {768, 576}},   {3, 1, {4, 2}},
        {4000, 3, {960, 2}},      {1, 2000, {2, 960}},      {0, 0, {2, 2}},  // never empty
        {720, 1280, {540, 960}},  {1440, 1080, {960, 720}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outputSize(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

// The steps share one gate, so their order matters: rises count from the last fraction let
// through. 0.012 is 0.007 above 0.005 and is held back, 0.016 is 0.011 above it and passes.
TEST(ProgressGate, LetsThroughRisesAboveOnePercentAndEveryOne) {
    ProgressGate gate;
    const struct {
        double fraction;
        bool passes;
    } steps[] = {
        {0.005, true},  // the first always passes
        {0.012, false}, {0.016, true}, {0.02, false}, {NAN, false}, {0.5, true},
        {0.3, false},   {1.0, true},   {1.0, true},   {1.7, true},  {0.9, false},
    };
    for (const auto& step : steps) EXPECT_EQ(gate.pass(step.fraction), step.passes) << step.fraction;

    ProgressGate first;
    EXPECT_TRUE(first.pass(-0.5));  // still above the starting -1
    EXPECT_FALSE(first.pass(-0.495));
}
