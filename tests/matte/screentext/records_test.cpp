#include "matte/screentext/records.h"

#include <gtest/gtest.h>

#include "platform/system/json_text.h"

using namespace TextReader;

namespace {

// A line whose every non-space byte run of one character is a glyph with a
// box of its own: glyph k spans x from k/100 to (k+1)/100.
vision::TextLine lineOf(const std::string& text, std::vector<size_t> withoutBox = {}) {
    vision::TextLine line;
    line.text = text;
    line.box = {0.1, 0.2, 0.3, 0.4};
    size_t k = 0;
    for (size_t at = 0; at < text.size();) {
        size_t length = (static_cast<unsigned char>(text[at]) >= 0xC0) ? 2 : 1;
        bool skip = std::find(withoutBox.begin(), withoutBox.end(), at) != withoutBox.end();
        if (text[at] != ' ' && !skip) line.glyphs.push_back({at, at + length, {k / 100.0, 0.5, 0.01, 0.1}});
        at += length;
        ++k;
    }
    return line;
}

}  // namespace

TEST(LineRecords, BoxesMoveTheirOriginToTheTopLeft) {
    std::array<double, 4> b = topLeftBox({0.1, 0.2, 0.3, 0.4});
    EXPECT_DOUBLE_EQ(b[0], 0.1);
    EXPECT_DOUBLE_EQ(b[1], 0.4);
    EXPECT_DOUBLE_EQ(b[2], 0.3);
    EXPECT_DOUBLE_EQ(b[3], 0.4);
}

TEST(LineRecords, WordsAreRunsOfNonSpaceWithByteOffsets) {
    const struct {
        std::string text;
        std::vector<std::pair<size_t, size_t>> words;
    } cases[] = {
        {"Hello  world", {{0, 5}, {7, 12}}},
        {"  ab ", {{2, 4}}},
        {"\xc3\xa9 x", {{0, 2}, {3, 4}}},
        {"   ", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        nlohmann::json record = lineRecord(lineOf(c.text));
        EXPECT_EQ(record["text"], c.text);
        ASSERT_EQ(record["words"].size(), c.words.size()) << c.text;
        for (size_t i = 0; i < c.words.size(); ++i) {
            EXPECT_EQ(record["words"][i]["start"], c.words[i].first) << c.text;
            EXPECT_EQ(record["words"][i]["end"], c.words[i].second) << c.text;
        }
    }
}

TEST(LineRecords, AWordBoxIsTheUnionOfItsGlyphsAndAWordWithoutOneIsLeftOut) {
    // "ab" spans glyphs 0..1, "cd" has no glyph with a box, "e" is glyph 6.
    nlohmann::json record = lineRecord(lineOf("ab cd e", {3, 4}));
    ASSERT_EQ(record["words"].size(), 2u);
    EXPECT_EQ(record["words"][0]["start"], 0);
    EXPECT_EQ(record["words"][1]["start"], 6);
    std::array<double, 4> first = record["words"][0]["b"];
    EXPECT_DOUBLE_EQ(first[0], 0.0);
    EXPECT_DOUBLE_EQ(first[1], 0.4);
    EXPECT_DOUBLE_EQ(first[2], 0.02);
    EXPECT_DOUBLE_EQ(first[3], 0.1);
    std::array<double, 4> line = record["b"];
    EXPECT_DOUBLE_EQ(line[1], 0.4);
}

TEST(LineRecords, ArrayTextAndItsFallback) {
    EXPECT_EQ(jsonTextOr(lineRecords({}), "[]"), "[]");
    std::string one = jsonTextOr(lineRecords({lineOf("hi")}), "[]");
    EXPECT_EQ(one.find('\n'), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(one)[0]["text"], "hi");
    // Bytes that are not UTF-8 give the fallback, not a half-written text.
    EXPECT_EQ(jsonTextOr(lineRecords({lineOf("ok"), lineOf("bad \xff")}), "[]"), "[]");
}
