#pragma once

#include <vector>

#include "platform/vision/engine.h"
#include "platform/vision/underscores.h"

// The recogniser places spaces from what it has learnt of words as much as
// from the pixels: `max()` reads `max ()`, `clang-format` reads
// `clang- format`, and two reads of one line a few grey levels apart differ
// in them. Where a line's characters stand on a grid of cells (monospace
// text) a space is a cell without ink, so the pixels settle it. Proportional
// text is left alone: its word spaces are as narrow as the blanks beside
// some of its letters.
namespace vision {

// Drops each run of spaces between two characters in neighbouring cells,
// when the line's characters other than spaces and underscores match its
// letter columns (lineInk's, in the coordinates of the line's boxes, left to
// right) one for one, at least `gridSteps` pairs of them follow one another
// in the text, and the columns' middles all lie within `gridSlack` of a
// cell's middle on one pitch: the median step between characters that
// follow one another. The recogniser's glyph boxes are too rough for this (a
// glyph's box may reach over the two after it); the columns are not. Glyphs
// follow the new text; no space is ever added.
inline constexpr int gridCharacters = 5, gridSteps = 2;
inline constexpr double gridSlack = 0.15;
void dropSpacesWithoutACell(TextLine& line, const std::vector<Span>& columns);

}  // namespace vision
