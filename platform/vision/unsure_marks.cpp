#include "platform/vision/unsure_marks.h"

#include <algorithm>

namespace vision {

namespace {

size_t charactersIn(const std::string& text, size_t start, size_t end) {
    size_t count = 0;
    for (size_t at = start; at < end; ++at) count += (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    return count;
}

}  // namespace

void dropUnsureMark(TextLine& line, const std::vector<WordRead>& words) {
    if (words.size() < 2) return;
    const WordRead& mark = words.front();
    float rest = 0;
    for (size_t i = 1; i < words.size(); ++i) rest += words[i].confidence;
    rest /= float(words.size() - 1);
    if (charactersIn(line.text, mark.start, mark.end) > 2 || mark.confidence >= unsure || rest < sure) return;
    const size_t cut = line.text.find_first_not_of(' ', mark.end);
    if (cut == std::string::npos) return;
    line.text.erase(0, cut);
    std::vector<Glyph> kept;
    for (const Glyph& glyph : line.glyphs)
        if (glyph.start >= cut) kept.push_back({glyph.start - cut, glyph.end - cut, glyph.box});
    line.glyphs = std::move(kept);
    if (line.glyphs.empty()) return;
    const double right = line.box.x + line.box.width;
    const double left = std::min_element(line.glyphs.begin(), line.glyphs.end(), [](const Glyph& a, const Glyph& b) {
                            return a.box.x < b.box.x;
                        })->box.x;
    if (left > line.box.x && left < right) line.box = Rect{left, line.box.y, right - left, line.box.height};
}

}  // namespace vision
