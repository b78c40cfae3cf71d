/*
 * Pins the JSON text that Main::encoded makes from an Output. Exact comparisons fix the key order,
 * the missing white space and the form of numbers, while a round trip through a parser shows that
 * texts and times survive. The last test feeds times that JSON has no form for and expects a
 * Failure naming the word.
 */
#include "speech/transcript.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "platform/system/failure.h"

namespace {

using Main::Output;
using Main::Word;

TEST(SpeechTranscript, WritesCompactJsonWithItsKeysInOrder) {
    EXPECT_EQ(Main::encoded(Output{"en-US", {}}), R"({"language":"en-US","words":[]})");
    EXPECT_EQ(Main::encoded(Output{"en-US", {{"Hello,", 0.5, 0.8}, {"world.", 0.8, 1.1}}}),
              R"({"language":"en-US","words":[{"text":"Hello,","start":0.5,"end":0.8},)"
              R"({"text":"world.","start":0.8,"end":1.1}]})");
}

TEST(SpeechTranscript, TextsAndTimesReadBackUnchanged) {
    // The texts need escapes or are multi-byte UTF-8. The times need full precision: 0.1 + 0.2 is
    // 0.30000000000000004, and 5e-324 is the smallest positive double.
    const std::vector<Word> words = {
        {"say \"hi\"", 2, 2.5}, {"back\\slash\ttab", 0.1 + 0.2, 1e-300}, {"café", -0.0, 1e300},
        {"日本語", 1.0 / 3, 7200.25}, {"\x01\x1f", 5e-324, 123456789.123456789},
    };
    nlohmann::json document = nlohmann::json::parse(Main::encoded(Output{"en-US", words}));
    EXPECT_EQ(document.size(), 2u);
    EXPECT_EQ(document["language"], "en-US");
    ASSERT_EQ(document["words"].size(), words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const nlohmann::json& word = document["words"][i];
        EXPECT_EQ(word.size(), 3u);
        EXPECT_EQ(word["text"], words[i].text);
        EXPECT_EQ(word["start"].get<double>(), words[i].start) << i;
        EXPECT_EQ(word["end"].get<double>(), words[i].end) << i;
    }
    // Only the beginning of the number is matched, so both 2 and 2.0 pass.
    EXPECT_NE(Main::encoded(Output{"en-US", {{"two", 2, 3}}}).find(R"("start":2)"), std::string::npos);
}

// The byte ff can't occur in UTF-8; it comes out as U+FFFD, the bytes ef bf bd, and the "a" before
// it is kept.
TEST(SpeechTranscript, IllFormedUtf8IsReplacedNotRefused) {
    EXPECT_EQ(Main::encoded(Output{"en-US", {{"a\xff", 0, 1}}}),
              "{\"language\":\"en-US\",\"words\":[{\"text\":\"a\xef\xbf\xbd\",\"start\":0.0,\"end\":1.0}]}");
}

TEST(SpeechTranscript, NonFiniteTimesFailTheWholeEncoding) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        Word bad;
        std::string message;
    } cases[] = {
        {{"x", std::nan(""), 1}, "the start of word 2 is nan"},
        {{"x", -std::nan(""), 1}, "the start of word 2 is nan"},
        {{"x", 0, inf}, "the end of word 2 is inf"},
        {{"x", -inf, 1}, "the start of word 2 is -inf"},
    };
    for (const auto& c : cases) {
        try {
            // The bad word stands between two good ones, so "word 2" in the message shows that
            // words are counted from 1.
            Main::encoded(Output{"en-US", {{"fine", 0, 1}, c.bad, {"after", 1, 2}}});
            // Reached only when encoded returns normally, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << c.message << " was encoded";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      "The transcript couldn't be encoded: " + c.message + ", which JSON cannot represent.");
        }
    }
}

}  // namespace
