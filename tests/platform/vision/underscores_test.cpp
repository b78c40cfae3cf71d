// Underscores put back from a line's ink, on plain data: a monospace line of
// 10-unit cells as shown, and what the recogniser read of it.
#include "platform/vision/underscores.h"

#include <gtest/gtest.h>

using vision::Rect;
using vision::Span;
using vision::TextLine;

namespace {

constexpr double cell = 10;

struct Shown {
    std::vector<Rect> bars;    // one per run of underscores
    std::vector<Span> columns; // one per other character that is not a space
};

Shown inkOf(const std::string& shown) {
    Shown ink;
    for (size_t i = 0; i < shown.size(); ++i) {
        const double left = double(i) * cell;
        if (shown[i] == '_') {
            if (i > 0 && shown[i - 1] == '_') ink.bars.back().width += cell;
            else ink.bars.push_back({left, 0, cell, 1});
        } else if (shown[i] != ' ') {
            ink.columns.push_back({left + 2, left + 8});
        }
    }
    return ink;
}

// The read text with a glyph per character that is not a space, boxed where
// the shown line has its n-th such character; an underscore, and a dash or
// dot read where the shown line has an underscore, boxed in its own cell.
TextLine readAs(const std::string& read, const Shown& ink, const std::string& shown = "") {
    TextLine line{read, 1, Rect{0, 0, cell * double(std::max(read.size(), shown.size())), 12}, {}};
    size_t n = 0;
    for (size_t i = 0; i < read.size(); ++i) {
        if (read[i] == ' ') continue;
        const bool onBar = read[i] == '_' || ((read[i] == '-' || read[i] == '.') && i < shown.size() && shown[i] == '_');
        const Span at = onBar || n >= ink.columns.size() ? Span{double(i) * cell, double(i + 1) * cell}
                                                         : ink.columns[n++];
        line.glyphs.push_back({i, i + 1, Rect{at.from, 2, at.to - at.from, 10}});
    }
    return line;
}

std::string fixed(const std::string& shown, const std::string& read) {
    const Shown ink = inkOf(shown);
    TextLine line = readAs(read, ink, shown);
    vision::putUnderscores(line, ink.bars, ink.columns);
    return line.text;
}

}  // namespace

TEST(Underscores, DroppedOnesArePutBackWhereThePixelsShowThem) {
    const struct {
        std::string shown, read;
    } cases[] = {
        {"self._current", "self. current"},
        {"def __init__(x):", "def init (x):"},
        {"def __init__(x):", "def init(x):"},
        {"return a.__class__.__name__", "return a. class. name _"},
        {"MAX_LINE_LEN = 80", "MAX LINE_LEN = 80"},
        {"_private", "private"},
        {"x = a_", "x = a"},
        {"a_b", "a_b"},
        {"plain words", "plain words"},
        // An underscore read as a dash or a dot: no letter stands over it.
        {"# ifdef __GNUC__", "# ifdef - GNUC__"},
        {"typedef __gnuc_va_list va_list;", "typedef -_gnuc_va list va list;"},
        {"__attribute_malloc__ __wur;", "__attribute malloc. _ wur;"},
        {"x = a - b.c_d", "x = a - b.c d"},
        // Read with its underscore, and a space the pixels do not show.
        {"# define __off_t_defined", "# define __off_t_ defined"},
        {"#include <bits/stdio_lim.h>", "#include <bits/stdio_ lim.h>"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed(c.shown, c.read), c.shown) << c.read;
}

TEST(Underscores, UnderlinesAndUnmatchedReadsAreLeftAlone) {
    // A link underlined from end to end: the bar runs under letters.
    Shown link = inkOf("link");
    link.bars.push_back({0, 0, 4 * cell, 1});
    TextLine line = readAs("link", link);
    vision::putUnderscores(line, link.bars, link.columns);
    EXPECT_EQ(line.text, "link");
    // A read with a letter more or less than the ink shows: no place is sure.
    EXPECT_EQ(fixed("a_b", "a bc"), "a bc");
    EXPECT_EQ(fixed("ab_c", "a c"), "a c");
}

TEST(Underscores, GlyphsFollowTheNewText) {
    const Shown ink = inkOf("self._x");
    TextLine line = readAs("self. x", ink);
    vision::putUnderscores(line, ink.bars, ink.columns);
    ASSERT_EQ(line.text, "self._x");
    ASSERT_EQ(line.glyphs.size(), 7u);
    for (size_t i = 0; i < line.glyphs.size(); ++i) {
        EXPECT_EQ(line.glyphs[i].start, i);
        EXPECT_EQ(line.glyphs[i].end, i + 1);
    }
    EXPECT_EQ(line.glyphs[5].box, (Rect{5 * cell, 0, cell, 1}));
    EXPECT_EQ(line.glyphs[6].box.x, 6 * cell + 2);
}

TEST(Underscores, ColumnsOfAMarkLeftOutOfTheLineDoNotCount) {
    // A bullet's column at cells 0..1, the line read without it.
    const Shown ink = inkOf("* add_help");
    TextLine line = readAs("* add help", ink, "* add_help");
    line.box = Rect{2 * cell, 0, 8 * cell, 12};
    line.text.erase(0, 2);
    line.glyphs.erase(line.glyphs.begin());
    for (vision::Glyph& glyph : line.glyphs) glyph.start -= 2, glyph.end -= 2;
    vision::putUnderscores(line, ink.bars, ink.columns);
    EXPECT_EQ(line.text, "add_help");
}
