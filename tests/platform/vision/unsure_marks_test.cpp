// A leading mark read unsurely before surely read words, on plain data.
#include "platform/vision/unsure_marks.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

using vision::Rect;
using vision::TextLine;
using vision::WordRead;

namespace {

// A line of 10-unit cells, a glyph per character that is not a space, and a
// word per run of them with the given confidences.
TextLine lineOf(const std::string& text, std::vector<WordRead>& words, const std::vector<float>& confidences) {
    TextLine line{text, 0.9f, Rect{0, 0, 10.0 * double(text.size()), 10}, {}};
    words.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        line.glyphs.push_back({i, i + 1, Rect{10.0 * double(i), 0, 8, 10}});
        if (i == 0 || text[i - 1] == ' ') words.push_back({i, i, confidences.at(words.size()), {}});
        words.back().end = i + 1;
    }
    return line;
}

}  // namespace

TEST(UnsureMarks, OnlyAShortUnsureMarkBeforeSureWordsGoes) {
    const struct {
        std::string text;
        std::vector<float> confidences;
        std::string left;
    } cases[] = {
        {"e First item", {0.76f, 0.96f, 0.96f}, "First item"},
        {"p>  Play it", {0.70f, 0.96f, 0.95f}, "Play it"},
        {"3 apples", {0.97f, 0.96f}, "3 apples"},       // sure of the mark
        {"e First item", {0.76f, 0.85f, 0.88f}, "e First item"},  // unsure of the rest too
        {"abc def", {0.50f, 0.96f}, "abc def"},         // a word, not a mark
        {"e", {0.30f}, "e"},                            // nothing after it
    };
    for (const auto& c : cases) {
        std::vector<WordRead> words;
        TextLine line = lineOf(c.text, words, c.confidences);
        vision::dropUnsureMark(line, words, cv::Mat());
        EXPECT_EQ(line.text, c.left) << c.text;
    }
}

TEST(UnsureMarks, GlyphsAndTheBoxFollowTheText) {
    std::vector<WordRead> words;
    TextLine line = lineOf("p>  Play", words, {0.7f, 0.96f});
    vision::dropUnsureMark(line, words, cv::Mat());
    ASSERT_EQ(line.text, "Play");
    ASSERT_EQ(line.glyphs.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(line.glyphs[i].start, i);
    EXPECT_EQ(line.box, (Rect{40, 0, 40, 10}));
}

// The recogniser sure of everything: only the mark's ink decides. A crop of
// 40-pixel-high words on white, the mark in the first word's box at x 0..20,
// the words after it ending on the baseline at row 30.
TEST(UnsureMarks, ASolidBlobAboveTheBaselineGoesWhateverTheConfidence) {
    const struct {
        const char* mark;
        cv::Rect ink;
        bool filled;
        bool dropped;
    } cases[] = {
        {"square bullet", {4, 14, 8, 8}, true, true},
        {"full stop", {4, 24, 6, 6}, true, false},
        {"hollow square", {4, 14, 8, 8}, false, false},
        {"dash", {2, 18, 16, 3}, true, false},
    };
    for (const auto& c : cases) {
        cv::Mat crop(40, 200, CV_8UC1, cv::Scalar(255));
        cv::rectangle(crop, c.ink, cv::Scalar(30), c.filled ? cv::FILLED : 1);
        TextLine line{"= parser", 0.95f, Rect{0, 0, 80, 10}, {}};
        line.glyphs = {{0, 1, Rect{0, 0, 10, 10}}, {2, 8, Rect{20, 0, 60, 10}}};
        const std::vector<WordRead> words{{0, 1, 0.95f, cv::Rect(0, 10, 20, 22)},
                                          {2, 8, 0.95f, cv::Rect(40, 8, 120, 22)}};
        cv::rectangle(crop, cv::Rect(40, 10, 120, 20), cv::Scalar(30), cv::FILLED);
        vision::dropUnsureMark(line, words, crop);
        EXPECT_EQ(line.text, c.dropped ? "parser" : "= parser") << c.mark;
    }
}
