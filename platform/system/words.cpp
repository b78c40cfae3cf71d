/*
 * Splits UTF-8 text into words by walking its grapheme clusters and testing the first code point
 * of each for white space. A word opens at the first non-space cluster and closes at the next
 * space or the end of the text: "ab c" gives {0, 2} and {3, 4}.
 */
#include "platform/system/words.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace {

bool startsWithSpace(std::string_view utf8, size_t at) {
    UChar32 c = 0;
    int32_t i = static_cast<int32_t>(at);
    U8_NEXT(utf8.data(), i, static_cast<int32_t>(utf8.size()), c);
    // U8_NEXT yields a negative value for ill-formed bytes, which therefore count as part of a
    // word.
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

}  // namespace

std::vector<ByteRange> wordRanges(std::string_view utf8) {
    std::vector<ByteRange> words;
    if (utf8.empty()) return words;

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Over a UTF-8 UText the iterator's boundaries are byte offsets, so they serve as ranges
    // without conversion.
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    if (U_FAILURE(status)) {
        utext_close(text);
        return {{0, utf8.size()}};
    }
    clusters->setText(text, status);

    bool inWord = false;
    size_t wordStart = 0;
    for (int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
         start = end, end = clusters->next()) {
        const bool space = startsWithSpace(utf8, static_cast<size_t>(start));
        if (!space && !inWord) wordStart = static_cast<size_t>(start);
        if (space && inWord) words.push_back({wordStart, static_cast<size_t>(start)});
        inWord = !space;
    }
    if (inWord) words.push_back({wordStart, utf8.size()});
    utext_close(text);
    return words;
}
