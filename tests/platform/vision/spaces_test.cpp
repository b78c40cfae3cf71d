// Spaces checked against a line's ink, on plain data: the letter columns of
// a line as shown, and what the recogniser read of it.
#include "platform/vision/spaces.h"

#include <gtest/gtest.h>

using vision::Rect;
using vision::Span;
using vision::TextLine;

namespace {

// Monospace: one column of ink in the middle of each 10-unit cell that holds
// a character other than a space or an underscore (whose bar is no column).
std::vector<Span> monospaceInk(const std::string& shown) {
    std::vector<Span> columns;
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i] != ' ' && shown[i] != '_') columns.push_back({double(i) * 10 + 2, double(i) * 10 + 8});
    return columns;
}

// The read text with a glyph per character that is not a space, boxed
// roughly (as the recogniser boxes them, the same width each), on the line
// of the columns.
TextLine readAs(const std::string& read, const std::vector<Span>& columns) {
    const double from = columns.front().from, to = columns.back().to;
    TextLine line{read, 1, Rect{from, 0, to - from, 12}, {}};
    for (size_t i = 0; i < read.size(); ++i)
        if (read[i] != ' ') line.glyphs.push_back({i, i + 1, Rect{from + double(i), 2, 5, 10}});
    return line;
}

std::string checked(const std::string& read, const std::vector<Span>& columns) {
    TextLine line = readAs(read, columns);
    vision::dropSpacesWithoutACell(line, columns);
    for (size_t i = 0; i < line.glyphs.size(); ++i) EXPECT_NE(line.text[line.glyphs[i].start], ' ');
    return line.text;
}

}  // namespace

TEST(Spaces, AMonospaceSpaceWithoutACellIsDropped) {
    const struct {
        std::string shown, read, want;
    } cases[] = {
        {"max()", "max ()", "max()"},
        {"a.b(c)", "a. b (c)", "a.b(c)"},
        {"clang-format", "clang- format", "clang-format"},
        // Spaces with cells of their own stay, one or several, and so do
        // the runs of them the recogniser reads as one.
        {"max (x)", "max (x)", "max (x)"},
        {"ls  -l x", "ls  -l x", "ls  -l x"},
        {"ls   -l x(y)", "ls -l x (y)", "ls -l x(y)"},
        // A space is never added.
        {"a.b(c)", "a.b(c)", "a.b(c)"},
        // Underscores have no column: the spaces beside them are theirs.
        {"ab _cd(e)", "ab _cd (e)", "ab _cd(e)"},
    };
    for (const auto& c : cases) EXPECT_EQ(checked(c.read, monospaceInk(c.shown)), c.want) << c.shown;
}

TEST(Spaces, LeftAloneWhereThePixelsDoNotSettleIt) {
    const struct {
        std::string why, read;
        std::vector<Span> columns;
    } cases[] = {
        // Proportional: letters of many widths, so the middles lie on no
        // grid, though the blank at the space is no wider than those
        // between letters.
        {"proportional", "window ()", {{0, 16}, {19, 21}, {24, 34}, {37, 47}, {50, 60}, {63, 79}, {82, 86}, {89, 93}}},
        // Letters that touch make one column: the columns cannot be told apart.
        {"touching letters", "max ()", {{2, 18}, {22, 28}, {32, 38}, {42, 48}}},
        // A few characters make a grid by chance.
        {"too few characters", "a (b)", monospaceInk("a(b)")},
        {"one step between neighbours", "a b c (d", monospaceInk("a b c(d")},
    };
    for (const auto& c : cases) EXPECT_EQ(checked(c.read, c.columns), c.read) << c.why;
}
