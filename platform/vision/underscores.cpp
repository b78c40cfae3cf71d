#include "platform/vision/underscores.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <opencv2/imgproc.hpp>

#include "platform/vision/text_edit.h"

namespace vision {

namespace {

// Ink is at least this much darker than the paper.
constexpr int inkContrast = 48;
// A bar starts this far down the line's ink: below a hyphen, an equals sign
// or a tilde, which sit around the middle.
constexpr double lowPart = 0.7;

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

// Marks the recogniser makes of a bar it does not take for an underscore.
bool barLike(const std::string& glyph) { return glyph == "-" || glyph == "." || glyph == "\u2014" || glyph == "\u2013"; }

// The line with each bar-like glyph that stands over a bar and over no letter
// column turned into a space; none when the letters left still do not match
// the columns one for one.
std::optional<TextLine> withBarsReadAsMarksCleared(const TextLine& line, const std::vector<Rect>& bars,
                                                   const std::vector<Span>& columns) {
    TextLine cleared = line;
    for (size_t g = line.glyphs.size(); g-- > 0;) {
        const Glyph& glyph = line.glyphs[g];
        const double from = glyph.box.x, to = glyph.box.x + glyph.box.width, middle = (from + to) / 2;
        if (!barLike(line.text.substr(glyph.start, glyph.end - glyph.start))) continue;
        const bool overBar = std::any_of(bars.begin(), bars.end(), [&](const Rect& bar) {
            return middle >= bar.x && middle <= bar.x + bar.width;
        });
        const bool overLetter = std::any_of(columns.begin(), columns.end(), [&](const Span& column) {
            const double letter = (column.from + column.to) / 2;
            return letter >= from && letter <= to;
        });
        if (!overBar || overLetter) continue;
        replaceText(cleared, glyph.start, glyph.end, " ");
    }
    if (lettersOf(cleared.text).size() != columns.size()) return std::nullopt;
    return cleared;
}

}  // namespace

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

std::vector<Span> columnsWithin(const std::vector<Span>& columns, const TextLine& line) {
    const double from = line.box.x, to = line.box.x + line.box.width;
    std::vector<Span> within;
    for (const Span& column : columns)
        if ((column.from + column.to) / 2 >= from && (column.from + column.to) / 2 <= to) within.push_back(column);
    return within;
}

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

void putUnderscores(TextLine& line, const std::vector<Rect>& allBars, const std::vector<Span>& allColumns) {
    const double lineFrom = line.box.x, lineTo = line.box.x + line.box.width;
    std::vector<Rect> bars;
    for (const Rect& bar : allBars)
        if (bar.x + bar.width / 2 >= lineFrom && bar.x + bar.width / 2 <= lineTo) bars.push_back(bar);
    const std::vector<Span> columns = columnsWithin(allColumns, line);
    if (bars.empty()) return;
    if (lettersOf(line.text).size() != columns.size()) {
        std::optional<TextLine> cleared = withBarsReadAsMarksCleared(line, bars, columns);
        if (!cleared) return;
        line = std::move(*cleared);
    }
    const std::vector<Character> letters = lettersOf(line.text);
    const double pitch = pitchOf(line.text, letters, columns);
    if (!(pitch > 0)) return;
    // The bars of each gap between letters (the number of letters left of
    // it); one standing under a letter is an underline instead.
    std::vector<std::vector<Rect>> gaps(letters.size() + 1);
    for (const Rect& bar : bars) {
        const double left = bar.x, right = bar.x + bar.width;
        size_t before = 0;
        bool underLetter = false;
        for (const Span& column : columns) {
            const double middle = (column.from + column.to) / 2;
            before += middle < left;
            underLetter |= middle >= left && middle <= right;
        }
        if (!underLetter) gaps[before].push_back(bar);
    }
    // Right to left, so that the bytes of the gaps still to do stay put.
    for (size_t before = gaps.size(); before-- > 0;) {
        std::vector<Rect>& inGap = gaps[before];
        if (inGap.empty()) continue;
        std::sort(inGap.begin(), inGap.end(), [](const Rect& a, const Rect& b) { return a.x < b.x; });
        const size_t from = before == 0 ? 0 : letters[before - 1].end;
        const size_t to = before == letters.size() ? line.text.size() : letters[before].start;
        const std::string between = line.text.substr(from, to - from);
        std::string put;
        std::vector<Glyph> underscores;
        double cursor = before == 0 ? inGap.front().x : columns[before - 1].to;
        for (const Rect& bar : inGap) {
            put += std::string(size_t(cellsIn(bar.x - cursor, pitch)), ' ');
            const int cells = std::max(1, cellsIn(bar.width, pitch));
            const double cell = bar.width / cells;
            for (int c = 0; c < cells; ++c) {
                underscores.push_back({from + put.size(), from + put.size() + 1, Rect{bar.x + c * cell, bar.y, cell, bar.height}});
                put += '_';
            }
            cursor = bar.x + bar.width;
        }
        if (before < letters.size()) put += std::string(size_t(cellsIn(columns[before].from - cursor, pitch)), ' ');
        // A gap read with all its underscores is left alone, unless it was
        // read with spaces the pixels do not show (`off_t_ defined`).
        const long read = std::count(between.begin(), between.end(), '_');
        const long spaces = long(between.size()) - read, shown = long(put.size() - underscores.size());
        if (between.find_first_not_of(" _") != std::string::npos ||
            (read >= long(underscores.size()) && spaces <= shown))
            continue;
        replaceText(line, from, to, put, underscores);
    }
}

}  // namespace vision
