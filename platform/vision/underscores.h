#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/vision/engine.h"

// The recogniser drops most underscores of screen text (`self._name` reads
// `self. name`, `__init__` reads `init`): a one-pixel bar under the baseline
// looks like noise to it. The pixels show them plainly, so they are put back
// from the ink of the line.
namespace vision {

// A line's ink in a line crop (dark text on white), in the crop's pixels, left
// to right: flat bars in its lowest part, and the columns of the rest (a
// letter with its dots and accents makes one column).
struct LineInk {
    std::vector<cv::Rect> bars;
    std::vector<cv::Range> columns;
};
LineInk lineInk(const cv::Mat& crop);

// A stretch along a line, in the coordinates of its glyph boxes.
struct Span {
    double from = 0, to = 0;
};

// A character of a text, by its bytes.
struct Character {
    size_t start, end;
};

// The characters of the text other than spaces and underscores, in order:
// those that stand over a letter column of their own.
std::vector<Character> lettersOf(const std::string& text);

// The letter columns (left to right) whose middles lie within the line's
// box: a mark left out of the line stands outside it.
std::vector<Span> columnsWithin(const std::vector<Span>& columns, const TextLine& line);

// Puts back the underscores of the bars (boxes in the line's coordinates)
// that the text lacks. The letter columns (same coordinates, left to right)
// place each bar in the text: those within the line's box (a mark left out
// of the line is not) must match the text's characters other than spaces and
// underscores one for one, or nothing is changed; a dash or a full stop read
// over a bar and over no column is taken for the bar. A bar
// takes one underscore per character cell and replaces the spaces between
// the characters around it; a bar under a letter (an underlined link) or
// already read as underscores changes nothing. Glyphs follow the new text.
void putUnderscores(TextLine& line, const std::vector<Rect>& bars, const std::vector<Span>& columns);

}  // namespace vision
