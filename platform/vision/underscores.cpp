#include "platform/vision/underscores.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

namespace vision {

namespace {

// Ink is at least this much darker than the paper.
constexpr int inkContrast = 48;
// A bar starts this far down the line's ink: below a hyphen, an equals sign
// or a tilde, which sit around the middle.
constexpr double lowPart = 0.7;

struct Character {
    size_t start, end;  // bytes of the text
};

// The characters of the text other than spaces and underscores, in order.
std::vector<Character> lettersOf(const std::string& text) {
    std::vector<Character> letters;
    for (size_t at = 0; at < text.size();) {
        size_t end = at + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        if (text[at] != ' ' && text[at] != '_') letters.push_back({at, end});
        at = end;
    }
    return letters;
}

// The step from a character to the next: a character cell in monospace, a
// typical letter elsewhere. Measured between letters with only spaces
// between them, a space counting as a character; 0 when there are none.
double pitchOf(const std::string& text, const std::vector<Character>& letters, const std::vector<Span>& columns) {
    std::vector<double> steps;
    for (size_t i = 0; i + 1 < letters.size(); ++i) {
        const size_t from = letters[i].end, to = letters[i + 1].start;
        if (text.find_first_not_of(' ', from) < to) continue;
        steps.push_back((columns[i + 1].from - columns[i].from) / double(to - from + 1));
    }
    if (steps.empty()) return 0;
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    return steps[steps.size() / 2];
}

int cellsIn(double length, double pitch) { return std::max(0, int(std::lround(length / pitch))); }

}  // namespace

LineInk lineInk(const cv::Mat& crop) {
    LineInk found;
    const cv::Mat ink = crop < std::max(0, int(cv::mean(crop)[0]) - inkContrast);
    const cv::Rect line = cv::boundingRect(ink);
    if (line.height < 4) return found;
    cv::Mat labels, stats, centres;
    const int count = cv::connectedComponentsWithStats(ink, labels, stats, centres, 8, CV_32S);
    const int speck = std::max(1, line.height / 10);
    std::vector<cv::Range> pieces;
    for (int i = 1; i < count; ++i) {
        const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                           stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        const bool flat = box.height <= std::max(2, line.height / 7) && box.width >= 3 * box.height &&
                          box.width * 4 >= line.height;
        if (flat && box.y >= line.y + lowPart * line.height) found.bars.push_back(box);
        else if (stats.at<int>(i, cv::CC_STAT_AREA) > speck * speck) pieces.emplace_back(box.x, box.br().x);
    }
    std::sort(found.bars.begin(), found.bars.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
    std::sort(pieces.begin(), pieces.end(), [](const cv::Range& a, const cv::Range& b) { return a.start < b.start; });
    for (const cv::Range& piece : pieces) {
        if (!found.columns.empty() && piece.start < found.columns.back().end)
            found.columns.back().end = std::max(found.columns.back().end, piece.end);
        else
            found.columns.push_back(piece);
    }
    return found;
}

void putUnderscores(TextLine& line, const std::vector<Rect>& bars, const std::vector<Span>& columns) {
    if (bars.empty() || lettersOf(line.text).size() != columns.size()) return;
    const double pitch = pitchOf(line.text, lettersOf(line.text), columns);
    if (!(pitch > 0)) return;
    std::vector<Rect> rightFirst = bars;
    std::sort(rightFirst.begin(), rightFirst.end(), [](const Rect& a, const Rect& b) { return a.x > b.x; });
    for (const Rect& bar : rightFirst) {
        const double left = bar.x, right = bar.x + bar.width;
        // Letters left of the bar; one standing on it is underlined instead.
        size_t before = 0;
        bool underLetter = false;
        for (const Span& column : columns) {
            const double middle = (column.from + column.to) / 2;
            before += middle < left;
            underLetter |= middle >= left && middle <= right;
        }
        if (underLetter) continue;
        const std::vector<Character> letters = lettersOf(line.text);
        const size_t from = before == 0 ? 0 : letters[before - 1].end;
        const size_t to = before == letters.size() ? line.text.size() : letters[before].start;
        const int cells = std::max(1, cellsIn(bar.width, pitch));
        const std::string between = line.text.substr(from, to - from);
        if (between.find_first_not_of(" _") != std::string::npos ||
            std::count(between.begin(), between.end(), '_') >= cells)
            continue;
        const int spacesBefore = before == 0 ? 0 : cellsIn(left - columns[before - 1].to, pitch);
        const int spacesAfter = before == letters.size() ? 0 : cellsIn(columns[before].from - right, pitch);
        const std::string put = std::string(size_t(spacesBefore), ' ') + std::string(size_t(cells), '_') +
                                std::string(size_t(spacesAfter), ' ');
        line.text.replace(from, to - from, put);

        std::vector<Glyph> glyphs;
        for (const Glyph& glyph : line.glyphs)
            if (glyph.end <= from) glyphs.push_back(glyph);
        const double cell = bar.width / cells;
        for (int c = 0; c < cells; ++c) {
            const size_t at = from + size_t(spacesBefore + c);
            glyphs.push_back({at, at + 1, Rect{left + c * cell, bar.y, cell, bar.height}});
        }
        const long moved = long(put.size()) - long(to - from);
        for (const Glyph& glyph : line.glyphs)
            if (glyph.start >= to)
                glyphs.push_back({size_t(long(glyph.start) + moved), size_t(long(glyph.end) + moved), glyph.box});
        line.glyphs = std::move(glyphs);
    }
}

}  // namespace vision
