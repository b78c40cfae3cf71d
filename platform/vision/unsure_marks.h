#pragma once

#include <cstddef>
#include <vector>

#include "platform/vision/engine.h"

// Bullets and icons in front of screen text (•, ▶, ✓) come out of the
// recogniser as letters (`e`, `p>`, `Y`), but with a confidence well under
// that of the words after them. Such a mark is left out of the line.
namespace vision {

// A word of a line as the recogniser read it: bytes of the line's text and
// its confidence, 0..1.
struct WordRead {
    size_t start = 0, end = 0;
    float confidence = 0;
};

// Drops the first word, with the spaces after it, when it is at most two
// characters long, read with a confidence under `unsure` while the words
// after it are read with `sure` on average. The glyphs and the line's box
// follow the new text; any other line is left as it is.
inline constexpr float unsure = 0.8f, sure = 0.9f;
void dropUnsureMark(TextLine& line, const std::vector<WordRead>& words);

}  // namespace vision
