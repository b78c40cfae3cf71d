/*
 * Checks how the keep argument, a time and a list of points, is read from the command line. Most
 * tests go through parse, which puts the leading arguments of a video run in front. Tables cover
 * accepted and refused spellings, and the last tests feed very long and random input. The common
 * rule is that a result has at least one point and all its points are finite.
 */
#include "matte/front/keep.h"

#include <gtest/gtest.h>

#include <random>

using Matte::Keep;
using Matte::parseKeep;
using Matte::Point;

namespace {

// Prepends the program, mode and paths, so the tests only spell out what follows them.
std::optional<Keep> parse(std::vector<std::string> rest) {
    rest.insert(rest.begin(), {"vantry-matte", "video", "in.mov", "out.mov"});
    return parseKeep(rest);
}

}  // namespace

TEST(ParseKeep, ReadsTimeAndPoints) {
    // A bad piece costs only itself: in "0.25,0.5;oops" the first point stays. Numbers are counted
    // after the unreadable ones are gone, so "0.5,x,0.7" is the point (0.5, 0.7).
    const struct {
        const char* argument;
        double at;
        std::vector<Point> points;
    } cases[] = {
        {"keep=2.5:0.5,0.5", 2.5, {{0.5, 0.5}}},
        {"keep=1.5:0.25,0.5;0.75,0.5", 1.5, {{0.25, 0.5}, {0.75, 0.5}}},
        {"keep=1.5:0.25,0.5;oops", 1.5, {{0.25, 0.5}}},
        {"keep=1.5:0.5,x,0.7", 1.5, {{0.5, 0.7}}},     // the non-number goes before counting
        {"keep=::1:0.5,0.5", 1, {{0.5, 0.5}}},          // leading colons are skipped
        {"keep=1:;;0.1,,0.2;;", 1, {{0.1, 0.2}}},       // empty pieces are dropped
        {"keep=-3:0.1,0.2", -3, {{0.1, 0.2}}},
        {"keep=0x1p1:0.1,0.2", 2, {{0.1, 0.2}}},
        {"keep=1:0.1,inf;0.3,nan;0.4,0.6", 1, {{0.4, 0.6}}},  // non-finite points are dropped
    };
    for (const auto& c : cases) {
        std::optional<Keep> keep = parse({c.argument});
        ASSERT_TRUE(keep.has_value()) << c.argument;
        EXPECT_EQ(keep->at, c.at) << c.argument;
        EXPECT_EQ(keep->points, c.points) << c.argument;
    }
}

TEST(ParseKeep, GivesNoneForMalformedArguments) {
    // These fail for different reasons: no time or an unreadable one, a second colon after the
    // points, a capital K, or no point left. Three numbers or one make no point, and neither does
    // an infinite coordinate.
    for (const char* argument : {"keep=", "keep=1.5", "keep=1.5:", "keep=x:0.5,0.5", "keep=1.5:0.5,0.5,0.7",
                                 "keep=1.5:0.5", "keep= 1:0.5,0.5", "keep=1:0.5,0.5:0.2", "keep=:::",
                                 "keep=1:inf,0.5", "Keep=1:0.5,0.5"})
        EXPECT_FALSE(parse({argument}).has_value()) << argument;
    EXPECT_FALSE(parse({}).has_value());
}

TEST(ParseKeep, OnlyTheFirstKeepArgumentCounts) {
    // A malformed first argument settles the matter; the valid one after it is not tried.
    EXPECT_FALSE(parse({"keep=bad", "keep=1:0.5,0.5"}).has_value());
    std::optional<Keep> keep = parse({"fast", "keep=1:0.5,0.5", "keep=2:0.1,0.1"});
    ASSERT_TRUE(keep.has_value());
    EXPECT_EQ(keep->at, 1);
    // The program path is scanned too.
    EXPECT_TRUE(parseKeep({"keep=1:0.5,0.5"}).has_value());
}

TEST(ParseKeep, TakesHugeArgumentsInStride) {
    std::string many = "keep=1:";
    for (int i = 0; i < 20000; ++i) many += "0.5,0.25;";
    std::optional<Keep> keep = parse({many});
    ASSERT_TRUE(keep.has_value());
    EXPECT_EQ(keep->points.size(), 20000u);
    // The time overflows to infinity and is still accepted: the demand to be finite holds for
    // points only.
    EXPECT_EQ(parse({"keep=1e999:0.5,0.5"})->at, HUGE_VAL);
}

// Random argument vectors made of the characters that matter to the parser:
// it must never crash, and every point it returns must be finite.
TEST(ParseKeep, SurvivesRandomArguments) {
    // The fixed seed gives the same arguments on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    const std::string alphabet = "keep=:;,.0123456789-+eExXpPinfa \t\xff\xc3";
    for (int round = 0; round < 20000; ++round) {
        // Zero to three arguments, so the empty vector, without even a program name, is covered
        // too.
        std::vector<std::string> arguments(random() % 4);
        for (std::string& argument : arguments) {
            // About half the arguments get the prefix; purely random text would hardly ever form
            // it and get past the first check.
            argument = random() % 2 ? "keep=" : "";
            for (size_t n = random() % 24; n > 0; --n) argument += alphabet[random() % alphabet.size()];
        }
        if (std::optional<Keep> keep = parseKeep(arguments)) {
            ASSERT_FALSE(keep->points.empty());
            for (const Point& p : keep->points) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        }
    }
}
