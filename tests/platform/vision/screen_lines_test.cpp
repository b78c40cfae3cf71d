// Finding screen lines from the pixels: blocks stand for glyphs, so the
// geometry is known exactly.
#include "platform/vision/screen_lines.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

constexpr int glyphH = 12, advance = 9;

// A line of `glyphs` blocks starting at (x, top): glyph-sized blocks with a
// letter's gap between, a word's gap every fourth.
cv::Rect drawLine(cv::Mat& page, int x, int top, int glyphs, int ink) {
    const int left = x;
    int right = x;
    for (int g = 0; g < glyphs; ++g) {
        const int height = g % 3 == 0 ? glyphH : glyphH - 4;
        cv::rectangle(page, cv::Rect(x, top + glyphH - height, advance - 3, height), cv::Scalar(ink), cv::FILLED);
        right = x + advance - 3;
        x += advance + (g % 4 == 3 ? advance : 0);
    }
    return cv::Rect(left, top, right - left, glyphH);
}

// The boxes of the lines to read, or of those cut by an edge.
std::vector<cv::Rect> boxesOf(const std::vector<vision::ScreenLine>& lines, bool cut = false) {
    std::vector<cv::Rect> boxes;
    for (const vision::ScreenLine& line : lines)
        if (line.cut == cut) boxes.push_back(line.box);
    return boxes;
}

bool sameBoxes(std::vector<cv::Rect> a, std::vector<cv::Rect> b) {
    auto order = [](const cv::Rect& p, const cv::Rect& q) { return p.y != q.y ? p.y < q.y : p.x < q.x; };
    std::sort(a.begin(), a.end(), order);
    std::sort(b.begin(), b.end(), order);
    return a == b;
}

}  // namespace

TEST(ScreenLines, ColumnsStayApartAndEachLineIsFoundWhole) {
    // A sidebar of short lines beside a table of three columns whose rows sit
    // at other heights; a dark panel of light text below.
    cv::Mat page(360, 640, CV_8UC1, cv::Scalar(240));
    std::vector<cv::Rect> want;
    for (int i = 0; i < 8; ++i) want.push_back(drawLine(page, 10, 12 + 22 * i, 5 + i % 3, 30));
    for (int i = 0; i < 6; ++i)
        for (int column : {0, 1, 2}) want.push_back(drawLine(page, 200 + 150 * column, 20 + 27 * i, 8, 60));
    cv::rectangle(page, cv::Rect(0, 220, 640, 140), cv::Scalar(30), cv::FILLED);
    std::vector<cv::Rect> light;
    for (int i = 0; i < 4; ++i) light.push_back(drawLine(page, 20, 240 + 24 * i, 30, 220));
    want.insert(want.end(), light.begin(), light.end());

    const std::vector<vision::ScreenLine> lines = vision::screenLines(page, cv::Range(0, page.rows));
    EXPECT_TRUE(sameBoxes(boxesOf(lines), want));
    for (const vision::ScreenLine& line : lines)
        EXPECT_EQ(line.lightOnDark, line.box.y >= 220) << line.box;
}

TEST(ScreenLines, LinesCutByTheTopOrBottomEdgeWaitUntilWhole) {
    cv::Mat page(120, 300, CV_8UC1, cv::Scalar(250));
    const cv::Rect top = drawLine(page, 10, -5, 10, 20) & cv::Rect(0, 0, 300, 120);  // its lower part shows
    const cv::Rect whole = drawLine(page, 10, 40, 10, 20);
    const cv::Rect bottom = drawLine(page, 10, 112, 10, 20) & cv::Rect(0, 0, 300, 120);  // its upper part
    const std::vector<vision::ScreenLine> lines = vision::screenLines(page, cv::Range(0, page.rows));
    EXPECT_TRUE(sameBoxes(boxesOf(lines), {whole}));
    EXPECT_TRUE(sameBoxes(boxesOf(lines, true), {top, bottom}));
}

TEST(ScreenLines, OnlyWholeLinesAreReadAtTheBottomEdge) {
    // A column of "i"s (a dot, a gap, a stem) beside a whole line, moved a row
    // at a time across the bottom edge: the dots show alone, then with part
    // of the stems, yet only a whole line may be read.
    constexpr int rows = 120;
    for (int top = rows - glyphH; top < rows; ++top) {
        SCOPED_TRACE(top);
        cv::Mat page(rows, 300, CV_8UC1, cv::Scalar(250));
        const cv::Rect whole = drawLine(page, 40, 50, 20, 20);
        for (int x : {10, 17}) {
            cv::rectangle(page, cv::Rect(x, top, 3, 2), cv::Scalar(20), cv::FILLED);
            cv::rectangle(page, cv::Rect(x, top + 4, 3, glyphH - 4), cv::Scalar(20), cv::FILLED);
        }
        const std::vector<vision::ScreenLine> lines = vision::screenLines(page, cv::Range(0, rows));
        EXPECT_TRUE(sameBoxes(boxesOf(lines), {whole}));
    }
}

TEST(ScreenLines, FeetOfACutLineAtTheTopEdgeDoNotCutTheWholeLineUnderThem) {
    // The feet of a line hidden above the top edge show in its first rows, a
    // row or two over the whole line under them.
    for (int gap : {1, 2}) {
        SCOPED_TRACE(gap);
        cv::Mat page(100, 300, CV_8UC1, cv::Scalar(30));
        const cv::Rect first = drawLine(page, 10, 2 + gap, 20, 220);
        for (int x : {14, 50, 95}) cv::rectangle(page, cv::Rect(x, 0, 4, 2), cv::Scalar(220), cv::FILLED);
        EXPECT_TRUE(sameBoxes(boxesOf(vision::screenLines(page, cv::Range(0, page.rows))), {first}));
    }
}

TEST(ScreenLines, LinesCutByAPanelWaitUntilWhole) {
    // A title bar over the top of one line, a panel over the bottom of
    // another, and a whole line just above a status bar.
    cv::Mat page(200, 400, CV_8UC1, cv::Scalar(245));
    drawLine(page, 20, 22, 30, 30);
    const cv::Rect whole = drawLine(page, 20, 50, 30, 30);
    drawLine(page, 20, 85, 30, 30);
    const cv::Rect aboveTheBar = drawLine(page, 20, 136, 30, 30);
    cv::rectangle(page, cv::Rect(0, 0, 400, 30), cv::Scalar(215), cv::FILLED);
    cv::rectangle(page, cv::Rect(0, 92, 400, 20), cv::Scalar(200), cv::FILLED);
    cv::rectangle(page, cv::Rect(0, aboveTheBar.br().y + 2, 400, 50), cv::Scalar(225), cv::FILLED);
    const std::vector<vision::ScreenLine> lines = vision::screenLines(page, cv::Range(0, page.rows));
    EXPECT_TRUE(sameBoxes(boxesOf(lines), {whole, aboveTheBar}));
    EXPECT_EQ(boxesOf(lines, true).size(), 2u);
}

TEST(ScreenLines, InlineCodeOnAShadeOfItsOwnIsWhole) {
    // Code set on a patch of its own shade, its underscores on the patch's
    // last row and a full stop after it: alone on its line, and after a word.
    for (int wordGlyphs : {0, 3}) {
        SCOPED_TRACE(wordGlyphs);
        cv::Mat page(100, 400, CV_8UC1, cv::Scalar(255));
        const int top = 40, codeX = 20 + (wordGlyphs ? wordGlyphs * advance + advance : 0);
        const cv::Rect underscore(codeX + 2 * advance, top + glyphH + 1, 2 * advance, 2);
        cv::rectangle(page, cv::Rect(codeX - 3, top - 5, 9 * advance + 6, glyphH + 8), cv::Scalar(239), cv::FILLED);
        cv::Rect want = drawLine(page, codeX, top, 9, 30) | underscore;
        cv::rectangle(page, underscore, cv::Scalar(30), cv::FILLED);
        if (wordGlyphs) want |= drawLine(page, 20, top, wordGlyphs, 30);
        const cv::Rect stop(codeX + 9 * advance + 5, top + glyphH - 2, 2, 2);
        cv::rectangle(page, stop, cv::Scalar(30), cv::FILLED);
        want |= stop;
        const std::vector<vision::ScreenLine> lines = vision::screenLines(page, cv::Range(0, page.rows));
        EXPECT_TRUE(sameBoxes(boxesOf(lines), {want}));
        EXPECT_TRUE(boxesOf(lines, true).empty());
    }
}

TEST(ScreenLines, APanelsBorderIsNoPartOfTheLinesInIt) {
    // A note: a light grey panel with a darker border on a white page, its
    // first line a few rows under the border. Near the panel's corner the
    // border stands out as ink, farther down it does not.
    cv::Mat page(200, 480, CV_8UC1, cv::Scalar(255));
    const cv::Rect panel(20, 30, 420, 130);
    cv::rectangle(page, panel, cv::Scalar(237), cv::FILLED);
    cv::rectangle(page, panel, cv::Scalar(202), 1);
    std::vector<cv::Rect> want;
    for (int i = 0; i < 4; ++i) want.push_back(drawLine(page, panel.x + 9, panel.y + 12 + 22 * i, 36 - 5 * i, 30));
    EXPECT_TRUE(sameBoxes(boxesOf(vision::screenLines(page, cv::Range(0, page.rows))), want));
}

TEST(ScreenLines, UnderscoresBelongToTheirLineAndLoneTokensAreLines) {
    cv::Mat page(140, 400, CV_8UC1, cv::Scalar(250));
    cv::Rect word = drawLine(page, 20, 20, 12, 20);
    cv::rectangle(page, cv::Rect(20 + 2 * advance, 20 + glyphH + 1, advance, 2), cv::Scalar(20), cv::FILLED);
    word |= cv::Rect(20 + 2 * advance, 20 + glyphH + 1, advance, 2);
    // "..." and a lone digit, far from anything else.
    const cv::Rect dots(20, 80, 2 * advance + 2, 2);
    for (int d = 0; d < 3; ++d) cv::rectangle(page, cv::Rect(20 + d * advance, 80, 2, 2), cv::Scalar(20), cv::FILLED);
    const cv::Rect digit(300, 70, 6, glyphH);
    cv::rectangle(page, digit, cv::Scalar(20), cv::FILLED);
    EXPECT_TRUE(sameBoxes(boxesOf(vision::screenLines(page, cv::Range(0, page.rows))), {word, dots, digit}));
}

TEST(ScreenLines, TouchingLinesAreSplitAndRulesAreNoLines) {
    cv::Mat page(200, 400, CV_8UC1, cv::Scalar(250));
    std::vector<cv::Rect> want;
    for (int i = 0; i < 6; ++i) want.push_back(drawLine(page, 20, 20 + 14 * i, 30, 20));
    // A descender reaching the next line down joins two lines' ink.
    cv::rectangle(page, cv::Rect(40, 20 + 14 * 2 + glyphH, 3, 2), cv::Scalar(20), cv::FILLED);
    want[2] |= cv::Rect(40, 20 + 14 * 2 + glyphH, 3, 2);
    cv::line(page, {10, 140}, {390, 140}, cv::Scalar(120), 1);  // a rule
    cv::line(page, {395, 5}, {395, 195}, cv::Scalar(120), 1);   // a panel border
    std::vector<cv::Rect> got = boxesOf(vision::screenLines(page, cv::Range(0, page.rows)));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // Where two lines touch, the cut falls within a row or two of the gap.
        EXPECT_NEAR(got[i].y, want[i].y, 2) << i;
        EXPECT_NEAR(got[i].br().y, want[i].br().y, 2) << i;
        EXPECT_EQ(got[i].x, want[i].x) << i;
    }
}

TEST(ScreenLines, LinesFoundInBandsAreThoseOfTheWholePicture) {
    cv::Mat page(480, 640, CV_8UC1, cv::Scalar(235));
    for (int i = 0; i < 18; ++i) {
        drawLine(page, 10, 8 + 26 * i, 6 + i % 5, 40);
        drawLine(page, 260, 15 + 26 * i, 20 + i % 7, 40);
    }
    cv::rectangle(page, cv::Rect(250, 300, 390, 180), cv::Scalar(25), cv::FILLED);
    for (int i = 0; i < 6; ++i) drawLine(page, 270, 310 + 26 * i, 25, 200);
    const std::vector<cv::Rect> whole = boxesOf(vision::screenLines(page, cv::Range(0, page.rows)));
    for (int height : {7, 31, 100, 250}) {
        SCOPED_TRACE(height);
        std::vector<cv::Rect> banded;
        for (int top = 0; top < page.rows; top += height)
            for (const cv::Rect& box : boxesOf(vision::screenLines(page, cv::Range(top, top + height))))
                banded.push_back(box);
        EXPECT_TRUE(sameBoxes(banded, whole));
    }
}

TEST(ScreenLines, NothingReadsAcrossABorder) {
    // Cells of a table and a window's edge: ink close enough to be one line,
    // but a rule stands between.
    cv::Mat page(120, 400, CV_8UC1, cv::Scalar(250));
    const cv::Rect left = drawLine(page, 20, 40, 8, 20);
    cv::line(page, {left.br().x + 6, 10}, {left.br().x + 6, 110}, cv::Scalar(90), 1);
    const cv::Rect right = drawLine(page, left.br().x + 13, 40, 8, 20);
    EXPECT_TRUE(sameBoxes(boxesOf(vision::screenLines(page, cv::Range(0, page.rows))), {left, right}));
}

TEST(ScreenLines, NothingReadsAcrossTheFrameOfAFieldOrAButton) {
    // A search field and its button, each framed a few pixels around its
    // text, with links right beside them; an underlined word, whose line
    // touches its letters yet leaves the top of its box bare, stays one line,
    // and so does a word whose letters touch along their tops.
    cv::Mat page(80, 500, CV_8UC1, cv::Scalar(250));
    const cv::Rect field = drawLine(page, 14, 20, 10, 120);
    const cv::Rect button = drawLine(page, field.br().x + 14, 20, 2, 20);
    const cv::Rect links = drawLine(page, button.br().x + 10, 20, 16, 20);
    for (const cv::Rect& framed : {field, button})
        cv::rectangle(page, framed - cv::Point(4, 3) + cv::Size(8, 6), cv::Scalar(140), 1);
    cv::Rect underlined = drawLine(page, 14, 50, 8, 20);
    cv::line(page, {underlined.x, underlined.br().y}, {underlined.br().x - 1, underlined.br().y}, cv::Scalar(20));
    underlined.height += 1;
    const cv::Rect touching(underlined.br().x + 30, 50, 7 * advance - 3, glyphH);  // arches like `mm`
    for (int x = touching.x; x < touching.br().x; x += advance)
        cv::rectangle(page, cv::Rect(x, touching.y, advance - 3, glyphH), cv::Scalar(20), cv::FILLED);
    cv::line(page, touching.tl(), {touching.br().x - 1, touching.y}, cv::Scalar(20));
    EXPECT_TRUE(sameBoxes(boxesOf(vision::screenLines(page, cv::Range(0, page.rows))),
                          {field, button, links, underlined, touching}));
}

TEST(ScreenLines, AnIconBeforeALineIsNoPartOfIt) {
    // Admonition icons twice as high as the heading beside them, a glyph's
    // gap in front of it: a solid square, and a square of corners around a
    // shape too faint to be ink. Large letters beside their like stay text.
    cv::Mat page(160, 400, CV_8UC1, cv::Scalar(30));
    std::vector<cv::Rect> want;
    for (int row = 0; row < 2; ++row) {
        const cv::Rect icon(20, 20 + 50 * row, 2 * glyphH, 2 * glyphH);
        cv::rectangle(page, icon, cv::Scalar(250), cv::FILLED);
        if (row == 1) cv::rectangle(page, icon - cv::Point(-3, -3) - cv::Size(6, 6), cv::Scalar(60), cv::FILLED);
        want.push_back(drawLine(page, icon.br().x + 4, icon.y + glyphH / 2, 7, 220));
    }
    // A heading as high as the icons: bold round letters (`OOO`) and bold
    // letters of heavy strokes that fill most of their box (`nnn`).
    const cv::Rect headingRows(0, 116, page.cols, 2 * glyphH + 8);
    for (int x = 20; x < 120; x += 2 * glyphH + 6)
        cv::ellipse(page, {x + glyphH, 120 + glyphH}, {glyphH - 2, glyphH - 2}, 0, 0, 360, cv::Scalar(220), 4);
    for (int x = 120; x < 220; x += 2 * glyphH + 6) {
        cv::rectangle(page, cv::Rect(x, 120, 2 * glyphH, 2 * glyphH), cv::Scalar(220), cv::FILLED);
        cv::rectangle(page, cv::Rect(x + glyphH - 3, 120 + glyphH, 6, glyphH), cv::Scalar(30), cv::FILLED);
    }
    const cv::Rect heading = cv::boundingRect(page(headingRows) > 120) + headingRows.tl();
    want.push_back(heading);
    EXPECT_TRUE(sameBoxes(boxesOf(vision::screenLines(page, cv::Range(0, page.rows))), want));
}

TEST(ScreenLines, FragmentsAtABarDoNotSplitTheLineAboveThem) {
    // Lines with dots over some glyphs (an i's), above a status bar that
    // leaves only the tops of the next line's tall letters showing: in a band
    // of the last whole line, those fragments outnumber the lines around.
    constexpr int lines = 20, pitch = 26;
    cv::Mat page(600, 640, CV_8UC1, cv::Scalar(235));
    for (int i = 0; i < lines; ++i) {
        const cv::Rect line = drawLine(page, 10, 20 + pitch * i, 40, 40);
        for (int x = line.x + 2 * advance; x < line.br().x; x += 5 * advance)
            cv::rectangle(page, cv::Rect(x, line.y - 5, 3, 3), cv::Scalar(40), cv::FILLED);
    }
    const int barTop = 20 + pitch * lines + 5;
    for (int x = 10; x < 620; x += 45) cv::rectangle(page, cv::Rect(x, barTop - 5, 5, 5), cv::Scalar(40), cv::FILLED);
    cv::rectangle(page, cv::Rect(0, barTop, 640, page.rows - barTop), cv::Scalar(215), cv::FILLED);
    const std::vector<cv::Rect> whole = boxesOf(vision::screenLines(page, cv::Range(0, page.rows)));
    const cv::Range band(20 + pitch * (lines - 1) - 8, barTop);
    std::vector<cv::Rect> wanted;
    for (const cv::Rect& box : whole)
        if (box.y + box.height / 2 >= band.start && box.y + box.height / 2 < band.end) wanted.push_back(box);
    ASSERT_FALSE(wanted.empty());
    EXPECT_TRUE(sameBoxes(boxesOf(vision::screenLines(page, band)), wanted));
}

TEST(ScreenLines, FlatPiecesBetweenTwoCloseLinesJoinOnlyTheirOwn) {
    // Tight lines: an underscore right under the upper line's letters, and
    // the lower line starting with an "i" whose dot stands apart from its
    // letters, a few rows under the upper line; further on, a small mark (a
    // quote's) between two words of the lower line, beside neither of them.
    for (int rows : {4, 5, 6}) {  // from the upper letters' bottom to the dot
        SCOPED_TRACE(rows);
        cv::Mat page(80, 400, CV_8UC1, cv::Scalar(245));
        cv::Rect upper = drawLine(page, 20, 20, 30, 30);
        const cv::Rect underscore(20 + 2 * advance, upper.br().y + 1, advance, 2);
        const cv::Rect dot(20, upper.br().y + rows, 2, 2);
        cv::rectangle(page, underscore, cv::Scalar(30), cv::FILLED);
        cv::rectangle(page, dot, cv::Scalar(30), cv::FILLED);
        upper |= underscore;
        // x-height letters first, so that nothing beside the dot reaches its
        // rows; the tall letters start a row above it.
        const int top = dot.y - 1;
        cv::Rect lower = dot;
        for (int g = 0; g < 5; ++g) {
            const cv::Rect letter(20 + g * advance, top + 4, g == 0 ? 2 : advance - 3, glyphH - 4);
            cv::rectangle(page, letter, cv::Scalar(30), cv::FILLED);
            lower |= letter;
        }
        const cv::Rect quote(72, top, 2, 2);
        cv::rectangle(page, quote, cv::Scalar(30), cv::FILLED);
        lower |= quote;
        for (int x : {84, 93}) {
            const cv::Rect letter(x, top + 4, advance - 3, glyphH - 4);
            cv::rectangle(page, letter, cv::Scalar(30), cv::FILLED);
            lower |= letter;
        }
        lower |= drawLine(page, 105, top, 20, 30);
        EXPECT_TRUE(sameBoxes(boxesOf(vision::screenLines(page, cv::Range(0, page.rows))), {upper, lower}));
    }
}

namespace {

// Whether no rule column lies within a line's room, and its box does.
void expectRoomBetweenRules(const vision::ScreenLine& line, const std::vector<int>& rules) {
    EXPECT_LE(line.room.start, line.box.x) << line.box;
    EXPECT_GE(line.room.end, line.box.br().x) << line.box;
    for (int rule : rules) EXPECT_FALSE(rule >= line.room.start && rule < line.room.end) << line.box << " " << rule;
}

}  // namespace

TEST(ScreenLines, CommasOfMonospaceCodeStayOnTheirLine) {
    // Rows of quoted dunder names in a tight code block (`'__all__', `): in
    // their cells the quotes, underscores and commas stand apart from the
    // letters, each comma hanging from its row's last rows a few rows over
    // the next row's quotes.
    constexpr int rowStep = glyphH + 7, names = 4;
    cv::Mat page(40 + 3 * rowStep, 560, CV_8UC1, cv::Scalar(244));
    std::vector<cv::Rect> want;
    for (int row = 0; row < 3; ++row) {
        const int top = 20 + row * rowStep;
        cv::Rect line;
        const auto draw = [&](const cv::Rect& ink) {
            cv::rectangle(page, ink, cv::Scalar(113), cv::FILLED);
            line = line.empty() ? ink : line | ink;
        };
        int cell = row;  // rows start at different cells, as continued lists do
        for (int name = 0; name < names; ++name) {
            const int letters = 3 + (name + row) % 4;
            draw(cv::Rect(cell * advance + 4, top, 2, 4));  // '
            draw(cv::Rect((cell + 1) * advance, top + glyphH + 3, 2 * advance, 1));  // __
            for (int g = 0; g < letters; ++g) {
                const int height = g % 3 == 1 ? glyphH : glyphH - 4;
                draw(cv::Rect((cell + 3 + g) * advance + 1, top + glyphH - height, advance - 3, height));
            }
            cell += 3 + letters;
            draw(cv::Rect(cell * advance, top + glyphH + 3, 2 * advance, 1));  // __
            draw(cv::Rect((cell + 2) * advance + 4, top, 2, 4));                // '
            draw(cv::Rect((cell + 3) * advance + 3, top + glyphH - 3, 3, 5));  // ,
            cell += 5;
        }
        want.push_back(line);
    }
    EXPECT_TRUE(sameBoxes(boxesOf(vision::screenLines(page, cv::Range(0, page.rows))), want));
}

TEST(ScreenLines, TableRulesAreWallsAndNoPartOfAnyLine) {
    // Cells close enough to be one line but for the rules between them: each
    // cell framed apart (light text and frames on a dark page, the frame's
    // right and bottom edges light, its top and left dark), and a light page
    // whose columns are ruled in a grey fainter than text.
    constexpr int rows = 5, rowHeight = 25;
    const int cellWidths[] = {80, 110, 230};
    for (bool framed : {true, false}) {
        SCOPED_TRACE(framed ? "framed cells" : "faint rules");
        cv::Mat page(200, 500, CV_8UC1, cv::Scalar(framed ? 27 : 255));
        const int ink = framed ? 176 : 30, tableTop = 20;
        std::vector<cv::Rect> want;
        std::vector<int> rules;
        for (int r = 0; r < rows; ++r) {
            int x = 10;
            for (int width : cellWidths) {
                const cv::Rect cell(x, tableTop + r * (rowHeight + 2), width, rowHeight);
                if (framed) {
                    cv::line(page, cell.tl(), {cell.br().x - 1, cell.y}, cv::Scalar(0));
                    cv::line(page, cell.tl(), {cell.x, cell.br().y - 1}, cv::Scalar(0));
                    cv::line(page, {cell.br().x - 1, cell.y}, cell.br() - cv::Point(1, 1), cv::Scalar(176));
                    cv::line(page, {cell.x, cell.br().y - 1}, cell.br() - cv::Point(1, 1), cv::Scalar(176));
                    if (r == 0) rules.push_back(cell.br().x - 1);
                }
                // Text filling its cell but for a few pixels of padding, with
                // a dot (an "i"'s) over its first glyph, in reach of the cell before.
                const int room = width - 12;
                int glyphs = 1;
                for (int right = advance - 3, g = 1; right + advance + (g % 4 == 0 ? advance : 0) <= room; ++g)
                    right += advance + (g % 4 == 0 ? advance : 0), glyphs = g + 1;
                const cv::Rect dot(cell.x + 5, cell.y + 3, 2, 2);
                cv::rectangle(page, dot, cv::Scalar(ink), cv::FILLED);
                want.push_back(drawLine(page, cell.x + 4, cell.y + 7, glyphs, ink) | dot);
                x += width + 2;
            }
        }
        if (!framed)
            for (int x = 10 + cellWidths[0] + 1, c = 1; c < 3; x += cellWidths[c++] + 2) {
                cv::line(page, {x, tableTop}, {x, tableTop + rows * (rowHeight + 2)}, cv::Scalar(221));
                rules.push_back(x);
            }
        const std::vector<vision::ScreenLine> lines = vision::screenLines(page, cv::Range(0, page.rows));
        EXPECT_TRUE(sameBoxes(boxesOf(lines), want));
        for (const vision::ScreenLine& line : lines) expectRoomBetweenRules(line, rules);
    }
}

TEST(ScreenLines, StrokesOfTextRowUnderRowStayText) {
    // `|` row under row with a pixel between them, as a monospace table of
    // pipes or dpkg's `||/` header shows them: glyphs, not rules.
    cv::Mat page(140, 360, CV_8UC1, cv::Scalar(30));
    std::vector<cv::Rect> want;
    for (int r = 0; r < 6; ++r) {
        const int top = 10 + r * 19;
        cv::Rect line(20, top, 2, 18);
        cv::rectangle(page, line, cv::Scalar(210), cv::FILLED);
        line |= drawLine(page, 30, top + 3, 4, 210);
        const cv::Rect pipe(30 + 4 * advance + 4, top, 2, 18);
        cv::rectangle(page, pipe, cv::Scalar(210), cv::FILLED);
        line |= pipe | drawLine(page, pipe.x + 10, top + 3, 3, 210);
        want.push_back(line);
    }
    // Lines starting alike (a table of contents), where an "l" of one pixel
    // with fainter edges stands in one column row under row, on a light panel
    // whose edge is the only wall.
    constexpr int edge = 170;
    cv::rectangle(page, cv::Rect(edge, 0, page.cols - edge, page.rows), cv::Scalar(245), cv::FILLED);
    for (int r = 0; r < 6; ++r) {
        const int top = 10 + r * 18;
        cv::Rect line = drawLine(page, 190, top, 3, 30);
        const int stem = line.br().x + 4;
        cv::line(page, {stem - 1, top - 2}, {stem - 1, top + glyphH - 1}, cv::Scalar(215));
        cv::line(page, {stem + 1, top - 2}, {stem + 1, top + glyphH - 1}, cv::Scalar(215));
        cv::line(page, {stem, top - 2}, {stem, top + glyphH - 1}, cv::Scalar(30));
        line |= cv::Rect(stem, top - 2, 1, glyphH + 2);
        want.push_back(line | drawLine(page, stem + 5, top, 6, 30));
    }
    const std::vector<vision::ScreenLine> lines = vision::screenLines(page, cv::Range(0, page.rows));
    EXPECT_TRUE(sameBoxes(boxesOf(lines), want));
    for (const vision::ScreenLine& line : lines) {
        const bool left = line.box.x < edge;
        // The edge as the background at half size finds it: a cell either way.
        EXPECT_LE(line.room.start, left ? 0 : edge + 3) << line.box;
        EXPECT_GE(line.room.end, left ? edge : page.cols) << line.box;
    }
}

TEST(ScreenLines, ASidebarsEntryAndAHeadingLevelWithItAreTwoLines) {
    // A sidebar, its entries cut off at its edge, one of them level with a
    // heading of the page in larger text: near enough for the heading's
    // spacing, but the sidebar's shaded edge stands between, or where the
    // sidebar has no shade of its own, the heading's text is over twice the
    // entry's height.
    struct Case {
        const char* what;
        int page, sidebar, ink, headingHeight;
    };
    const Case cases[] = {{"grey sidebar, white page", 255, 238, 30, 2 * glyphH},
                          {"lighter sidebar, dark page", 27, 45, 210, 2 * glyphH},
                          {"no shade, a larger heading", 27, 27, 210, 2 * glyphH + 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        constexpr int edge = 200;
        cv::Mat page(260, 560, CV_8UC1, cv::Scalar(c.page));
        cv::rectangle(page, cv::Rect(0, 0, edge, page.rows), cv::Scalar(c.sidebar), cv::FILLED);
        std::vector<cv::Rect> drawn;
        for (int i = 0; i < 10; ++i) drawn.push_back(drawLine(page, 14, 10 + 24 * i, i % 2 ? 12 : 20, c.ink));
        page(cv::Rect(edge - 6, 0, page.cols - edge + 6, page.rows)).setTo(c.sidebar);
        page(cv::Rect(edge, 0, page.cols - edge, page.rows)).setTo(c.page);
        std::vector<cv::Rect> want;
        for (const cv::Rect& line : drawn) {
            const cv::Rect shown = line & cv::Rect(0, 0, edge, page.rows);
            want.push_back(cv::boundingRect(page(shown) != c.sidebar) + shown.tl());
        }
        const int headingTop = want[4].y - glyphH / 2;
        cv::Rect heading(edge + 24, headingTop, 0, c.headingHeight);
        for (int g = 0; g < 7; ++g) {
            const cv::Rect letter(heading.x + g * 20, headingTop, 14, c.headingHeight);
            cv::rectangle(page, letter, cv::Scalar(c.ink), cv::FILLED);
            heading |= letter;
        }
        want.push_back(heading);
        EXPECT_TRUE(sameBoxes(boxesOf(vision::screenLines(page, cv::Range(0, page.rows))), want));
    }
}
