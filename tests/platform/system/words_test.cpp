/*
 * Checks the splitting of UTF-8 text into words at Unicode white space, both as text and as
 * half-open byte ranges into the original string.
 */
#include "platform/system/words.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    for (ByteRange r : wordRanges(text)) result.push_back(text.substr(r.start, r.end - r.start));
    return result;
}

}  // namespace

TEST(WordRanges, SplitsAtUnicodeWhiteSpace) {
    // Punctuation stays with its word or forms one of its own, and an invalid byte such as \xff is
    // kept as part of the word.
    const struct {
        std::string text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   \n\t", {}},
        {" Hi,  there! ", {"Hi,", "there!"}},
        {"a\u00a0b\u3000c\u2003d", {"a", "b", "c", "d"}},  // no-break, ideographic, em space
        {"... !", {"...", "!"}},
        {"caf\u00e9 na\u0308ive", {"caf\u00e9", "na\u0308ive"}},
        {"\xe4\xbd\xa0\xe5\xa5\xbd \xe4\xb8\x96\xe7\x95\x8c", {"\xe4\xbd\xa0\xe5\xa5\xbd", "\xe4\xb8\x96\xe7\x95\x8c"}},
        {"a\u200bb", {"a\u200bb"}},  // zero-width space is not White_Space
        {"bad\xff bytes", {"bad\xff", "bytes"}},
    };
    for (const auto& c : cases) EXPECT_EQ(words(c.text), c.words) << c.text;
}

TEST(WordRanges, GivesUtf8ByteOffsets) {
    EXPECT_EQ(wordRanges("Hello  world"), (std::vector<ByteRange>{{0, 5}, {7, 12}}));
    EXPECT_EQ(wordRanges("  ab "), (std::vector<ByteRange>{{2, 4}}));
    // The accented letter takes two bytes, so the space is byte 2 and x is byte 3.
    EXPECT_EQ(wordRanges("\u00e9 x"), (std::vector<ByteRange>{{0, 2}, {3, 4}}));
}

// The mark is dropped along with the space instead of opening the second word, which is b alone.
TEST(WordRanges, KeepsACombiningMarkOnASpaceWithTheSpace) {
    // A space followed by a combining mark is one cluster that starts with a space.
    EXPECT_EQ(words("a \u0301b"), (std::vector<std::string>{"a", "b"}));
}
