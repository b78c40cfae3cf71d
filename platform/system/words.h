#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// A half-open range of byte offsets into a UTF-8 text.
struct ByteRange {
    size_t start = 0, end = 0;
    bool operator==(const ByteRange&) const = default;
};

// The words of a UTF-8 text: maximal runs of user-perceived characters (extended
// grapheme clusters) none of which starts with a Unicode White_Space code point.
// Ill-formed bytes count as non-space characters.
std::vector<ByteRange> wordRanges(std::string_view utf8);
