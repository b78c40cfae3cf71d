/*
 * Keeps a line's text, glyph byte ranges and boxes consistent while the line is rewritten or
 * shifted.
 */
#include "platform/vision/text_edit.h"

#include <utility>

namespace vision {

long replaceText(TextLine& line, size_t from, size_t to, const std::string& put, const std::vector<Glyph>& putGlyphs) {
    // Negative when the text shrinks: one byte put for [3, 5) gives -1, so a glyph at 5..6 goes to
    // 4..5.
    const long moved = long(put.size()) - long(to - from);
    line.text.replace(from, to - from, put);
    std::vector<Glyph> glyphs;
    for (const Glyph& glyph : line.glyphs)
        if (glyph.end <= from) glyphs.push_back(glyph);
    glyphs.insert(glyphs.end(), putGlyphs.begin(), putGlyphs.end());
    for (const Glyph& glyph : line.glyphs)
        if (glyph.start >= to)
            glyphs.push_back({size_t(long(glyph.start) + moved), size_t(long(glyph.end) + moved), glyph.box});
    line.glyphs = std::move(glyphs);
    return moved;
}

namespace {

Rect movedBy(Rect r, double right, double down) {
    r.x += right;
    // Down is subtracted because y grows upwards in these boxes.
    r.y -= down;
    return r;
}

}  // namespace

TextLine movedBy(TextLine line, double right, double down) {
    line.box = movedBy(line.box, right, down);
    for (Glyph& glyph : line.glyphs) glyph.box = movedBy(glyph.box, right, down);
    return line;
}

}  // namespace vision
