// A one read over a plain bar of ink, on drawn glyphs.
#include "platform/vision/plain_bars.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

using vision::Rect;
using vision::TextLine;

namespace {

// Cells 16 pixels wide on white paper, capitals and digits 24 rows high
// standing on row 34.
constexpr int cell = 16, capTop = 10, baseline = 34;

enum class Shape { Bar, TallBar, HangingBar, One };

// Draws `text`: a `1` as `one`, a space as nothing, anything else as a
// capital-high ring; returns the line with a glyph per drawn character and
// the glyphs' boxes.
TextLine drawn(cv::Mat& crop, const std::string& text, Shape one, std::vector<cv::Rect>& boxes) {
    crop = cv::Mat(48, cell * int(text.size()) + 8, CV_8UC1, cv::Scalar(255));
    TextLine line{text, 0.9f, Rect{0, 0, 1, 1}, {}};
    boxes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        const int x = 4 + cell * int(i);
        if (text[i] != '1') {
            cv::rectangle(crop, cv::Rect(x + 2, capTop, 10, baseline - capTop), cv::Scalar(20), 2);
        } else if (one == Shape::One) {
            cv::rectangle(crop, cv::Rect(x + 6, capTop, 3, baseline - capTop), cv::Scalar(20), cv::FILLED);
            cv::rectangle(crop, cv::Rect(x + 3, capTop, 4, 3), cv::Scalar(20), cv::FILLED);        // flag
            cv::rectangle(crop, cv::Rect(x + 2, baseline - 3, 11, 3), cv::Scalar(20), cv::FILLED);  // foot
        } else {
            const int top = one == Shape::TallBar ? capTop - 6 : capTop;
            const int bottom = one == Shape::HangingBar ? baseline + 6 : baseline;
            cv::rectangle(crop, cv::Rect(x + 6, top, 3, bottom - top), cv::Scalar(20), cv::FILLED);
        }
        line.glyphs.push_back({i, i + 1, Rect{double(i), 0, 1, 1}});
        boxes.emplace_back(x, 0, cell, crop.rows);
    }
    return line;
}

}  // namespace

TEST(PlainBars, AOneThatIsAPlainBarIsReadAsTheLetterItsHeightShows) {
    const struct {
        std::string text;
        Shape one;
        std::string read;
    } cases[] = {
        {"V3, 18", Shape::Bar, "V3, I8"},
        {"V3, 18", Shape::TallBar, "V3, l8"},
        {"V3, 18", Shape::One, "V3, 18"},        // flag and foot: a one
        {"V3, 18", Shape::HangingBar, "V3, 18"},  // below the baseline: a rule or a pipe
        {"1", Shape::Bar, "1"},                     // nothing to measure it against
    };
    for (const auto& c : cases) {
        cv::Mat crop;
        std::vector<cv::Rect> boxes;
        TextLine line = drawn(crop, c.text, c.one, boxes);
        const size_t glyphs = line.glyphs.size();
        vision::readPlainBarsAsLetters(line, boxes, crop);
        EXPECT_EQ(line.text, c.read) << c.text << " " << int(c.one);
        EXPECT_EQ(line.glyphs.size(), glyphs);
    }
}
