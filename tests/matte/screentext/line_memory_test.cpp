/*
 * Checks that a line kept from one picture is recognised by its pixels in another and gets its
 * text back with boxes moved to the new place. Pictures are drawn with OpenCV, the ink's bounding
 * box stands in for a found line, and keep is followed by read on other screens. One memory serves
 * the whole test, so what was kept earlier matters to later checks.
 */
#include "matte/screentext/line_memory.h"

#include <gtest/gtest.h>

#include <string>

#include <opencv2/imgproc.hpp>

using namespace TextReader;

namespace {

const cv::Size picture(480, 240);

cv::Mat screenWith(const std::string& text, cv::Point baseline) {
    cv::Mat screen(picture, CV_8UC1, cv::Scalar(30));
    cv::putText(screen, text, baseline, cv::FONT_HERSHEY_PLAIN, 1.2, cv::Scalar(220), 1, cv::LINE_AA);
    return screen;
}

// Noise is signed, hence the 16-bit detour; converting back saturates to 0–255. randu leaves out
// its upper bound, so + 1 lets the noise reach amplitude itself. The Mat shares its pixels with
// the caller's, which therefore change too.
cv::Mat withNoise(cv::Mat screen, int amplitude) {
    cv::Mat noise(screen.size(), CV_16SC1), wide;
    cv::randu(noise, -amplitude, amplitude + 1);
    screen.convertTo(wide, CV_16SC1);
    wide += noise;
    wide.convertTo(screen, CV_8UC1);
    return screen;
}

// With noise of 20 the background reaches at most 50, so a threshold of 80 keeps it out of the
// box.
cv::Rect inkOf(const cv::Mat& screen) { return cv::boundingRect(screen > 80); }

// Pixel rows count downwards but y counts up from the picture's bottom to the box's lower edge: a
// box ending at row 60 of 240 gets y = 0.75.
vision::Rect normalised(const cv::Rect& r) {
    return {double(r.x) / picture.width, 1 - double(r.br().y) / picture.height, double(r.width) / picture.width,
            double(r.height) / picture.height};
}

}  // namespace

TEST(LineMemory, ALineWithTheSamePixelsReadsAsItReadAtItsNewPlace) {
    const cv::Mat first = screenWith("lrwxrwxrwx 1 root root", {20, 40});
    const cv::Rect box = inkOf(first);
    // Adding a Size changes only the width, so the glyph's box shares the line's top left corner
    // and is 150 pixels narrower.
    vision::TextLine read{"lrwxrwxrwx 1 root root", 0.9f, normalised(box), {{0, 1, normalised(box + cv::Size(-150, 0))}}};
    LineMemory memory;
    memory.keep(first, box, read);
    // Nothing is kept of the picture but the line.
    EXPECT_EQ(memory.size(), 1u);

    const cv::Point moved(36, 120);
    const struct {
        const char* what;
        cv::Mat screen;
        bool same;
    } cases[] = {
        {"moved", screenWith("lrwxrwxrwx 1 root root", cv::Point(20, 40) + moved), true},
        {"moved, with compression's noise", withNoise(screenWith("lrwxrwxrwx 1 root root", cv::Point(20, 40) + moved), 20),
         true},
        {"one glyph changed", screenWith("lrwxrwxrwx 1 root rooi", cv::Point(20, 40) + moved), false},
        {"a dot more", screenWith("lrwxrwxrwx.1 root root", cv::Point(20, 40) + moved), false},
        {"another text", screenWith("drwxr-xr-x 2 root root", cv::Point(20, 40) + moved), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const cv::Rect at = inkOf(c.screen);
        const std::optional<vision::TextLine> again = memory.read(c.screen, at);
        ASSERT_EQ(again.has_value(), c.same);
        if (!again) continue;
        EXPECT_EQ(again->text, read.text);
        EXPECT_EQ(again->confidence, read.confidence);
        // The ink must have moved by exactly this offset, or the box comparisons below would rest
        // on a wrong place.
        ASSERT_EQ(at.tl(), box.tl() + moved);
        const vision::Rect want = normalised(at), glyph = normalised(at + cv::Size(-150, 0));
        EXPECT_NEAR(again->box.x, want.x, 1e-9);
        EXPECT_NEAR(again->box.y, want.y, 1e-9);
        EXPECT_NEAR(again->box.width, want.width, 1e-9);
        EXPECT_NEAR(again->box.height, want.height, 1e-9);
        ASSERT_EQ(again->glyphs.size(), 1u);
        EXPECT_NEAR(again->glyphs[0].box.x, glyph.x, 1e-9);
        EXPECT_NEAR(again->glyphs[0].box.y, glyph.y, 1e-9);
    }
    // A line read against the bottom edge, its margin cut off, is known
    // again whole, further up.
    const cv::Mat low = screenWith("drwxr-xr-x 2 root root", {20, 40});
    const cv::Rect lowBox = inkOf(low);
    // Puts the box's exclusive bottom at row 239, leaving a single background row under the ink.
    const cv::Point down(0, picture.height - 1 - lowBox.br().y);
    cv::Mat atEdge(picture, CV_8UC1, cv::Scalar(30));
    low(cv::Rect(0, 0, picture.width, picture.height - down.y)).copyTo(atEdge.rowRange(down.y, picture.height));
    // Kept only now, because the table above expects this text to be unknown.
    memory.keep(atEdge, lowBox + down, {"drwxr-xr-x 2 root root", 0.9f, normalised(lowBox + down), {}});
    const cv::Mat higher = screenWith("drwxr-xr-x 2 root root", {20, 100});
    const std::optional<vision::TextLine> whole = memory.read(higher, inkOf(higher));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->text, "drwxr-xr-x 2 root root");
    EXPECT_NEAR(whole->box.y, normalised(inkOf(higher)).y, 1e-9);
    // Lines are only known again in pictures of their size.
    cv::Mat larger(picture + cv::Size(0, 20), CV_8UC1, cv::Scalar(30));
    // The same pixels at the same box as when kept: only the picture's height differs, 260 rows
    // instead of 240.
    first.copyTo(larger.rowRange(0, picture.height));
    EXPECT_FALSE(memory.read(larger, box).has_value());
}
