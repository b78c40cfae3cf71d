/*
 * Checks how a list of times is parsed, how confidences are rounded, and how recognised lines and
 * classifications become one line of output. Data passes through lookResult, which filters, orders
 * and trims it into JSON, and then through lookLine, which puts the moment in front of that JSON.
 * The inputs are built by hand.
 */
#include "matte/sampling/looker.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Looker;

// A space on either side of a number drops that entry alone: `1, 2` gives 1 and `1 ,2` gives 2.
// Hex floats count, 1e400 overflows and is dropped, and order and duplicates are kept.
TEST(LookMoments, CommaSeparatedWholeNumbersThatAreFiniteAndNotNegative) {
    const struct {
        std::string times;
        std::vector<double> moments;
    } cases[] = {
        {"2.5,abc,,-1,inf,1e1", {2.5, 10}},
        {"1, 2", {1}},
        {"", {}},
        {",,,", {}},
        {"0,-0,3,3", {0, -0.0, 3, 3}},
        {"nan,-inf,0x1p1", {2}},
        {"1 ,2", {2}},
        {"5,4,1e400", {5, 4}},
    };
    for (const auto& c : cases) EXPECT_EQ(moments(c.times), c.moments) << c.times;
}

TEST(LookTags, ConfidenceRoundsToHundredthsInSinglePrecision) {
    EXPECT_EQ(rounded(0.87f), double(0.87f));
    EXPECT_NE(rounded(0.87f), 0.87);
    EXPECT_EQ(rounded(0.874f), double(0.87f));
    EXPECT_EQ(rounded(0.3f), double(0.3f));
    EXPECT_EQ(rounded(1.0f), 1.0);
    // Halves go away from zero: 0.125f × 100 is exactly 12.5.
    EXPECT_EQ(rounded(0.125f), double(0.13f));
    EXPECT_EQ(rounded(0.0f), 0.0);
}

namespace {

// y is the box's bottom edge, measured upwards, so the top edge is y + height.
vision::TextLine line(const std::string& text, float confidence, double y, double height) {
    vision::TextLine l;
    l.text = text;
    l.confidence = confidence;
    l.box = {0.1, y, 0.5, height};
    return l;
}

}  // namespace

TEST(LookResult, SureLinesTopEdgeFirstInAStableOrder) {
    // These edges are exact binary fractions, so the twins tie exactly; twin b's higher confidence
    // does not move it ahead. At 0.3f, twin a is just sure enough.
    std::vector<vision::TextLine> lines = {
        line("low", 0.5f, 0.125, 0.125),     // top edge 0.25
        line("faint", 0.29f, 0.8, 0.1),      // left out
        line("tall", 0.9f, 0.125, 0.75),     // top edge 0.875: first, though its bottom is lower
        line("twin a", 0.3f, 0.5, 0.25),     // top edge 0.75
        line("twin b", 0.99f, 0.625, 0.125), // same top edge: keeps its place after twin a
    };
    nlohmann::json result = lookResult(lines, {});
    EXPECT_EQ(result["lines"], nlohmann::json({"tall", "twin a", "twin b", "low"}));
    EXPECT_EQ(result["tags"], nlohmann::json::array());
}

TEST(LookResult, AtMostEightSureTagsMostConfidentFirst) {
    std::vector<vision::Classification> classes;
    for (int i = 0; i < 12; ++i) classes.push_back({"c" + std::to_string(i), 0.3f + 0.05f * float(i % 6)});
    classes.push_back({"unsure", 0.29f});
    nlohmann::json tags = lookResult({}, classes)["tags"];
    ASSERT_EQ(tags.size(), 8u);
    // Confidences 0.55 (c5, c11), 0.5 (c4, c10), 0.45 (c3, c9), 0.4 (c2, c8): ties keep their order.
    std::vector<std::string> ids;
    for (const auto& tag : tags) ids.push_back(tag["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"c5", "c11", "c4", "c10", "c3", "c9", "c2", "c8"}));
    EXPECT_EQ(tags[0]["c"].get<double>(), double(0.55f));

    nlohmann::json empty = lookResult({}, {});
    EXPECT_EQ(lookLine(0, empty), R"(look 0.000 {"lines":[],"tags":[]})");
}

TEST(LookResult, TheLineCarriesTheMomentAndFallsBackOnBadText) {
    nlohmann::json result = lookResult({line("caf\xc3\xa9", 0.9f, 0.5, 0.1)}, {{"person", 0.87f}});
    std::string text = lookLine(2.5, result);
    EXPECT_EQ(text.rfind("look 2.500 {", 0), 0u);
    // The prefix `look 2.500 ` is 11 characters long, so the JSON starts at index 11.
    nlohmann::json parsed = nlohmann::json::parse(text.substr(11));
    EXPECT_EQ(parsed["lines"][0], "caf\xc3\xa9");
    EXPECT_EQ(parsed["tags"][0]["c"].get<double>(), double(0.87f));
    // A lone \xc3 is an unfinished UTF-8 sequence, which JSON cannot carry: the whole object
    // becomes {}, but the moment stays.
    EXPECT_EQ(lookLine(1, lookResult({line("bad \xc3", 0.9f, 0.5, 0.1)}, {})), "look 1.000 {}");
}
