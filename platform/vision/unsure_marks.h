#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/vision/engine.h"

// Bullets and icons in front of screen text (•, ■, ▶, ✓) come out of the
// recogniser as letters (`e`, `«`, `=`, `p>`, `Y`). Such a mark is left out
// of the line when the recogniser is unsure of it and sure of the words after
// it, or when its ink is a solid blob above the baseline, which no letter is.
namespace vision {

// A word of a line as the recogniser read it: bytes of the line's text, its
// confidence, 0..1, and its box in the pixels of the crop it was read from.
struct WordRead {
    size_t start = 0, end = 0;
    float confidence = 0;
    cv::Rect box;
};

// Drops the first word, with the spaces after it, when it is at most two
// characters long and either read with a confidence under `unsure` while the
// words after it are read with `sure` on average, or inked in `crop` (the
// line's image, dark text on white) as one solid, roughly square blob whose
// bottom stands above the baseline by a third of its height (a full stop sits
// on it). The baseline is the highest bottom of the words after it that are
// at least half as high as the tallest (a dash is not). The glyphs and the
// line's box follow the new text; any other line is left as it is.
inline constexpr float unsure = 0.8f, sure = 0.9f;
void dropUnsureMark(TextLine& line, const std::vector<WordRead>& words, const cv::Mat& crop);

}  // namespace vision
