/*
 * Checks how Main::words turns recognised runs of text into timed words. A run is split at white
 * space and its time range is divided equally among the pieces. Most cases go through expectWords,
 * which allows for rounding, while the last test compares the arithmetic exactly.
 */
#include "speech/words.h"

#include <gtest/gtest.h>

namespace {

using speech::Run;
using speech::TimeRange;

struct Expected {
    std::string text;
    double start, end;
};

// The fatal size check comes first, so the loop never indexes past the shorter list.
void expectWords(const std::vector<Run>& text, const std::vector<Expected>& expected) {
    std::vector<Main::Word> words = Main::words(text);
    ASSERT_EQ(words.size(), expected.size());
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].text, expected[i].text) << i;
        EXPECT_DOUBLE_EQ(words[i].start, expected[i].start) << i;
        EXPECT_DOUBLE_EQ(words[i].end, expected[i].end) << i;
    }
}

TEST(SpeechWords, TimedRunsShareTheirRangeEquallyAmongTheirWords) {
    expectWords({{"hello world", TimeRange{1, 2}}}, {{"hello", 1, 1.5}, {"world", 1.5, 2}});
    expectWords({{"one two three", TimeRange{0, 3}}}, {{"one", 0, 1}, {"two", 1, 2}, {"three", 2, 3}});
    // White space at the ends or doubled in the middle makes no empty word: two words remain, each
    // with half of the second.
    expectWords({{" Hi,  there! ", TimeRange{0, 1}}}, {{"Hi,", 0, 0.5}, {"there!", 0.5, 1}});
    expectWords({{"single", TimeRange{0.25, 1.75}}}, {{"single", 0.25, 1.75}});
    expectWords({{"a b c", TimeRange{4, 4}}}, {{"a", 4, 4}, {"b", 4, 4}, {"c", 4, 4}});
    // Punctuation standing alone is a word like any other and takes a full share of the time.
    expectWords({{"— . ?", TimeRange{0, 3}}}, {{"—", 0, 1}, {".", 1, 2}, {"?", 2, 3}});
}

TEST(SpeechWords, UnicodeWhiteSpaceSeparatesAndCombiningMarksStay) {
    expectWords({{"a\u00a0b\u3000c\td\ne\u2003f", TimeRange{0, 6}}},
                {{"a", 0, 1}, {"b", 1, 2}, {"c", 2, 3}, {"d", 3, 4}, {"e", 4, 5}, {"f", 5, 6}});
    // "e" + accent is one character; a space + accent is one character that
    // starts with white space, so it separates and the accent goes with it.
    expectWords({{"cafe\u0301 x \u0301y", TimeRange{0, 3}}}, {{"cafe\u0301", 0, 1}, {"x", 1, 2}, {"y", 2, 3}});
    // Splitting needs white space, so characters written together stay one word.
    expectWords({{"日本 語", TimeRange{0, 2}}}, {{"日本", 0, 1}, {"語", 1, 2}});
}

TEST(SpeechWords, RunsWithoutTimeOrWithoutWordsGiveNothing) {
    expectWords({}, {});
    expectWords({{"   ", TimeRange{0, 1}}, {"\n", TimeRange{1, 2}}, {"", TimeRange{2, 3}}}, {});
    // Words of a run without a range are dropped, and they take no time from the runs around them.
    expectWords({{"untimed words", std::nullopt}, {"timed", TimeRange{2, 3}}}, {{"timed", 2, 3}});
    expectWords({{"first run", TimeRange{0, 2}}, {" ", std::nullopt}, {"second", TimeRange{2, 2.5}}},
                {{"first", 0, 1}, {"run", 1, 2}, {"second", 2, 2.5}});
}

TEST(SpeechWords, EachWordStartsAtItsShareAndEndsOneStepLater) {
    // Computed as i * step + start, never copied from the range's end.
    std::vector<Main::Word> words = Main::words({{"a b c", TimeRange{0.1, 0.7}}});
    ASSERT_EQ(words.size(), 3u);
    // The expressions below repeat the order of the operations, because regrouping them could
    // change the last bit and EXPECT_EQ allows no difference. For the same reason the last end
    // need not equal 0.7 exactly.
    double step = (0.7 - 0.1) / 3;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(words[i].start, double(i) * step + 0.1);
        EXPECT_EQ(words[i].end, double(i) * step + 0.1 + step);
    }
}

}  // namespace
