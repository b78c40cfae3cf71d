/*
 * Unites the boxes of the glyphs that lie wholly within a byte range. Glyphs straddling either
 * end, or with an empty range of their own, are passed over.
 */
#include <algorithm>

#include "platform/vision/engine.h"

namespace vision {

std::optional<Rect> boxOf(const TextLine& line, size_t start, size_t end) {
    std::optional<Rect> box;
    for (const Glyph& glyph : line.glyphs) {
        if (glyph.start < start || glyph.end > end || glyph.start >= glyph.end) continue;
        if (!box) {
            box = glyph.box;
            continue;
        }
        // Edges are merged, not sizes: x 0.1 width 0.2 with x 0.4 width 0.1 gives x 0.1 width 0.4.
        double left = std::min(box->x, glyph.box.x);
        double bottom = std::min(box->y, glyph.box.y);
        double right = std::max(box->x + box->width, glyph.box.x + glyph.box.width);
        double top = std::max(box->maxY(), glyph.box.maxY());
        box = Rect{left, bottom, right - left, top - bottom};
    }
    return box;
}

}  // namespace vision
