// The glyph memory settling a read on plain data: monospace rows drawn one
// character a cell, taught with reads that say what they show, then a row
// read with one character wrong.
#include "platform/vision/glyph_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

constexpr int width = 640, height = 240, pitch = 16, left = 8, rowPitch = 30;
const std::string shown = "pkg 3.6.2 of 'lib' all ok";

cv::Mat screen() {
    cv::Mat picture(height, width, CV_8UC1, cv::Scalar(30));
    for (int row = 0; row < height / rowPitch - 1; ++row)
        for (size_t i = 0; i < shown.size(); ++i)
            cv::putText(picture, std::string(1, shown[i]), {left + 4 + pitch * int(i), rowPitch * (row + 1)},
                        cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(220), 1, cv::LINE_AA);
    return picture;
}

vision::ScreenInk inkOfRow(const cv::Mat& picture, int row) {
    const cv::Rect band(0, rowPitch * (row + 1) - 20, width, 26);
    cv::Mat bright = picture(band) > 128;
    const cv::Rect box = cv::boundingRect(bright) + band.tl();
    return vision::screenInkOf(picture, vision::ScreenLine{.box = box});
}

// A read of a row: `text` has the row's characters, one glyph for each that
// is not a space, boxed in its cell.
vision::TextLine readOf(const vision::ScreenInk& ink, const std::string& text) {
    const double w = width, h = height;
    vision::TextLine read{text, 0.9f,
                          {ink.box.x / w, 1 - ink.box.br().y / h, ink.box.width / w, ink.box.height / h}, {}};
    int cell = 0;
    for (size_t i = 0; i < text.size(); ++cell) {
        size_t end = i + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        if (text[i] != ' ')
            read.glyphs.push_back({i, end, {(left + pitch * cell + 3) / w, read.box.y, (pitch - 6) / w, read.box.height}});
        i = end;
    }
    return read;
}

}  // namespace

TEST(GlyphMemory, ACharacterTakesTheReadingItsGlyphWasClearlyTaught) {
    const cv::Mat picture = screen();
    vision::GlyphMemory memory;
    for (int row = 0; row < 3; ++row) memory.learn(inkOfRow(picture, row), readOf(inkOfRow(picture, row), shown));
    ASSERT_GT(memory.glyphCount(), 0u);

    struct Case {
        const char* name;
        std::string read, settled;
    } cases[] = {
        {"a dot read as a comma", "pkg 3,6.2 of 'lib' all ok", shown},
        {"a letter read in the other case", "pkg 3.6.2 of 'Lib' all ok", shown},
        {"a straight quote read curly, fewer bytes after", "pkg 3.6.2 of \xE2\x80\x98lib' all ok", shown},
        {"a letter read as a digit", "pkg 3.6.2 of 'l1b' all ok", shown},
        {"as taught", shown, shown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vision::ScreenInk ink = inkOfRow(picture, 4);
        vision::TextLine read = readOf(ink, c.read);
        memory.settle(ink, read);
        EXPECT_EQ(read.text, c.settled);
        // Each glyph keeps its box and covers its character in the settled text.
        const vision::TextLine expected = readOf(ink, c.settled);
        ASSERT_EQ(read.glyphs.size(), expected.glyphs.size());
        for (size_t i = 0; i < read.glyphs.size(); ++i) {
            EXPECT_EQ(read.glyphs[i].start, expected.glyphs[i].start) << i;
            EXPECT_EQ(read.glyphs[i].end, expected.glyphs[i].end) << i;
            EXPECT_EQ(read.glyphs[i].box, expected.glyphs[i].box) << i;
        }
    }
}

// Looks read one way about as often as the other leave the read as it is.
TEST(GlyphMemory, AGlyphTaughtTwoWaysLeavesTheReadAsItIs) {
    const cv::Mat picture = screen();
    const std::string otherwise = "pkg 3,6.2 of 'lib' all ok";
    vision::GlyphMemory memory;
    for (int row = 0; row < 4; ++row)
        memory.learn(inkOfRow(picture, row), readOf(inkOfRow(picture, row), row % 2 ? otherwise : shown));
    for (const std::string& asRead : {shown, otherwise}) {
        const vision::ScreenInk ink = inkOfRow(picture, 5);
        vision::TextLine read = readOf(ink, asRead);
        memory.settle(ink, read);
        EXPECT_EQ(read.text, asRead);
    }
}
