#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/vision/engine.h"

// Edits of what the recogniser read of a line: rewriting part of its text (a
// mark left out, underscores or dots put back) keeps its glyphs in step, and
// a read taken to another place of the picture moves all its boxes.
namespace vision {

// Replaces bytes [from, to) of the line's text with `put`, whose glyphs are
// `putGlyphs` (byte ranges already in the new text). Glyphs ending by `from`
// stay, those starting at or after `to` follow their bytes, the others go;
// the order of the glyphs is kept. Returns how far the bytes after the range
// moved.
long replaceText(TextLine& line, size_t from, size_t to, const std::string& put,
                 const std::vector<Glyph>& putGlyphs = {});

// The line with its box and its glyphs' boxes moved right and down by these
// shares of the picture's width and height.
TextLine movedBy(TextLine line, double right, double down);

}  // namespace vision
