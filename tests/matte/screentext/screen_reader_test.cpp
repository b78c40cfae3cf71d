#include "matte/screentext/screen_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "matte/screentext/bands.h"
#include "matte/screentext/shift.h"

using namespace TextReader;

namespace {

// A recogniser whose every line depends on that line's pixels only, as a
// text recogniser's nearly does: a line is a run of rows with dark pixels, a
// glyph a run of dark columns in it, written as a letter from its width; a
// gap of 8 columns or more is a space.
std::vector<vision::TextLine> blobLines(const cv::Mat& grey) {
    cv::Mat dark = grey < 128;
    const double w = grey.cols, h = grey.rows;
    auto rect = [&](int left, int top, int right, int bottom) {
        return vision::Rect{left / w, 1 - bottom / h, (right - left) / w, (bottom - top) / h};
    };
    std::vector<vision::TextLine> lines;
    for (int y = 0; y < grey.rows;) {
        if (cv::countNonZero(dark.row(y)) == 0) {
            ++y;
            continue;
        }
        int top = y;
        while (y < grey.rows && cv::countNonZero(dark.row(y)) > 0) ++y;
        cv::Mat rows = dark.rowRange(top, y), columns;
        cv::reduce(rows, columns, 0, cv::REDUCE_MAX);
        vision::TextLine line;
        int left = -1, right = -1;
        for (int x = 0; x < grey.cols;) {
            if (!columns.at<std::uint8_t>(x)) {
                ++x;
                continue;
            }
            int start = x;
            while (x < grey.cols && columns.at<std::uint8_t>(x)) ++x;
            if (right >= 0 && start - right >= 8) line.text += ' ';
            size_t at = line.text.size();
            line.text += char('a' + (x - start) % 26);
            line.glyphs.push_back({at, at + 1, rect(start, top, x, y)});
            if (left < 0) left = start;
            right = x;
        }
        line.box = rect(left, top, right, y);
        line.confidence = 1;
        lines.push_back(line);
    }
    return lines;
}

// A page of "text": lines of glyph blocks of varying widths, 24 rows apart.
void drawPage(cv::Mat& page, int firstLine, int top, int lineCount) {
    for (int l = 0; l < lineCount; ++l) {
        int y = top + 24 * l, x = 20, n = firstLine + l;
        for (int g = 0; g < 6 + n % 7; ++g) {
            int width = 3 + (n * 7 + g * 5) % 11;
            cv::rectangle(page, cv::Rect(x, y, width, 14), cv::Scalar(20), cv::FILLED);
            x += width + ((g + n) % 3 == 0 ? 12 : 3);
        }
    }
}

// A listing whose rows all start alike (`drwxr-xr-x 2 root root 4096`) and
// differ only in a short name at the end, 24 rows apart from `top`.
cv::Mat listingFrom(int firstRow, int top) {
    cv::Mat page(360, 480, CV_8UC1, cv::Scalar(235));
    for (int r = 0; r < 20; ++r) {
        const int y = top + 24 * r, n = firstRow + r;
        int x = 20;
        for (int width : {10, 3, 3, 10, 6, 6, 12, 8, 9, 7, 4, 11})
            cv::rectangle(page, cv::Rect(x, y, width, 14), cv::Scalar(20), cv::FILLED), x += width + 4;
        for (int g = 0; g < 3; ++g)
            cv::rectangle(page, cv::Rect(x + 8 + 10 * g, y, 3 + (n * 5 + g * 3) % 7, 14), cv::Scalar(20), cv::FILLED);
    }
    return page;
}

cv::Mat pageFrom(int firstLine, int top) {
    cv::Mat page(360, 480, CV_8UC1, cv::Scalar(235));
    drawPage(page, firstLine, top, 20);
    return page;
}

struct CountingRecogniser {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<long>> rows = std::make_shared<std::atomic<long>>(0);
    std::vector<LineRead> operator()(const cv::Mat& grey, cv::Range within) const {
        ++*calls;
        *rows += within.size();
        std::vector<LineRead> reads;
        for (const vision::TextLine& line : blobLines(grey)) {
            double middle = (1 - line.box.y - line.box.height / 2) * grey.rows;
            if (middle >= within.start && middle < within.end)
                reads.push_back([line] { return std::vector<vision::TextLine>{line}; });
        }
        return reads;
    }
};

void expectSameLines(const std::vector<vision::TextLine>& got, const std::vector<vision::TextLine>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << i;
        EXPECT_NEAR(got[i].box.x, want[i].box.x, 1e-9) << i;
        EXPECT_NEAR(got[i].box.y, want[i].box.y, 1e-9) << i;
        EXPECT_NEAR(got[i].box.width, want[i].box.width, 1e-9) << i;
        EXPECT_NEAR(got[i].box.height, want[i].box.height, 1e-9) << i;
        ASSERT_EQ(got[i].glyphs.size(), want[i].glyphs.size()) << i;
        for (size_t g = 0; g < got[i].glyphs.size(); ++g) {
            EXPECT_EQ(got[i].glyphs[g].start, want[i].glyphs[g].start);
            EXPECT_NEAR(got[i].glyphs[g].box.y, want[i].glyphs[g].box.y, 1e-9);
            EXPECT_NEAR(got[i].glyphs[g].box.x, want[i].glyphs[g].box.x, 1e-9);
        }
    }
}

cv::Mat withNoise(cv::Mat picture, int amplitude) {
    cv::Mat noise(picture.size(), CV_16SC1);
    cv::randu(noise, -amplitude, amplitude + 1);
    cv::Mat wide;
    picture.convertTo(wide, CV_16SC1);
    wide += noise;
    wide.convertTo(picture, CV_8UC1);
    return picture;
}

}  // namespace

TEST(ContentShift, FindsTheScrollOfAPage) {
    for (int by : {-1, -17, -24, 5, 60, -150}) {
        EXPECT_EQ(contentShift(pageFrom(0, 10), pageFrom(0, 10 + by)), by) << by;
    }
    EXPECT_EQ(contentShift(pageFrom(0, 10), withNoise(pageFrom(0, 10 - 30), 6)), -30);
    cv::Mat blank(360, 480, CV_8UC1, cv::Scalar(235));
    EXPECT_EQ(contentShift(blank, blank), 0);
    EXPECT_EQ(contentShift(pageFrom(0, 10), blank), 0);
}

TEST(ContentShift, RepeatedRowsAreSettledByTheirPixels) {
    // Every shift by a whole row lines up nearly all rows by their coarse
    // signature; only the true one moves the names where they were.
    for (int by : {-24, -1, 24, -48}) EXPECT_EQ(contentShift(listingFrom(0, 10), listingFrom(0, 10 + by)), by) << by;
}

TEST(ReadPlan, AStillFrameNeedsNoRecognition) {
    cv::Mat page = pageFrom(0, 10);
    std::vector<cv::Rect> boxes;
    for (const vision::TextLine& line : blobLines(page))
        boxes.emplace_back(int(std::lround(line.box.x * 480)), int(std::lround((1 - line.box.maxY()) * 360)),
                           int(std::lround(line.box.width * 480)), int(std::lround(line.box.height * 360)));
    ReadPlan plan = planRead(page, boxes, withNoise(page.clone(), 20), 0);
    EXPECT_TRUE(plan.bands.empty());
    EXPECT_EQ(plan.carried.size(), boxes.size());
}

TEST(ScreenReader, ReadsOnlyWhatChangedAndEqualsAFullRead) {
    cv::Mat page = pageFrom(0, 10);
    cv::Mat typed = page.clone();
    cv::rectangle(typed, cv::Rect(300, 10 + 24 * 5, 6, 14), cv::Scalar(20), cv::FILLED);
    cv::Mat erased = typed.clone();
    cv::rectangle(erased, cv::Rect(0, 10 + 24 * 9 - 2, 480, 18), cv::Scalar(235), cv::FILLED);
    cv::Mat window = erased.clone();
    cv::rectangle(window, cv::Rect(40, 40, 400, 300), cv::Scalar(250), cv::FILLED);
    drawPage(window, 50, 60, 10);

    const struct {
        const char* what;
        cv::Mat frame;
        bool whole;
        int mostRows;  // recognised
    } steps[] = {
        {"first frame", page, true, 360},
        {"unchanged but for noise", withNoise(page.clone(), 25), false, 0},
        {"a glyph typed on line 5", typed, false, 14 + 2 * 3 + 2 * bandPadding},
        {"line 9 erased", erased, false, 14 + 2 * 3 + 2 * bandPadding},
        {"a window opened", window, true, 360},
    };
    CountingRecogniser counter;
    ScreenReader reader(counter, 2);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        int wholeBefore = reader.counts().wholeReads;
        long rowsBefore = *counter.rows;
        std::vector<vision::TextLine> lines = reader.read(step.frame);
        expectSameLines(lines, blobLines(step.frame));
        EXPECT_EQ(reader.counts().wholeReads - wholeBefore, step.whole ? 1 : 0);
        EXPECT_LE(*counter.rows - rowsBefore, step.mostRows);
    }
}

TEST(ScreenReader, AScrollRecognisesTheRevealedStripAndTheCutLinesOnly) {
    CountingRecogniser counter;
    ScreenReader reader(counter, 2);
    // Line 14 is cut by the bottom edge at first; scrolling by 17 rows
    // reveals the rest of it.
    cv::Mat first = pageFrom(0, 10);
    reader.read(first);
    long rowsBefore = *counter.rows;
    for (int step = 1; step <= 6; ++step) {
        SCOPED_TRACE(step);
        cv::Mat frame = withNoise(pageFrom(0, 10 - 17 * step), 12);
        expectSameLines(reader.read(frame), blobLines(frame));
        EXPECT_EQ(reader.counts().wholeReads, 1);
        EXPECT_LE(*counter.rows - rowsBefore, 17 + 2 * 24 + 2 * bandPadding);
        rowsBefore = *counter.rows;
    }
}

TEST(ScreenReader, AFixedHeaderStaysWhileTheDocumentScrolls) {
    auto frameAt = [](int scroll) {
        cv::Mat frame(360, 480, CV_8UC1, cv::Scalar(235));
        cv::Mat document = frame.rowRange(60, 360);
        drawPage(document, 0, 8 - scroll, 20);
        cv::rectangle(frame, cv::Rect(0, 0, 480, 56), cv::Scalar(200), cv::FILLED);
        cv::Mat header = frame.rowRange(0, 56);
        drawPage(header, 90, 20, 1);
        return frame;
    };
    CountingRecogniser counter;
    ScreenReader reader(counter, 2);
    reader.read(frameAt(0));
    for (int scroll : {9, 30, 60}) {
        SCOPED_TRACE(scroll);
        cv::Mat frame = frameAt(scroll);
        expectSameLines(reader.read(frame), blobLines(frame));
    }
    EXPECT_EQ(reader.counts().wholeReads, 1);
    EXPECT_EQ(reader.counts().partialReads, 3);
}

TEST(ScreenReader, ANewSizeIsReadWholeAndFailuresPassThrough) {
    CountingRecogniser counter;
    ScreenReader reader(counter, 2);
    reader.read(pageFrom(0, 10));
    cv::Mat smaller = pageFrom(3, 10)(cv::Rect(0, 0, 400, 300)).clone();
    expectSameLines(reader.read(smaller), blobLines(smaller));
    EXPECT_EQ(reader.counts().wholeReads, 2);

    ScreenReader failing([](const cv::Mat&, cv::Range) -> std::vector<LineRead> {
        throw std::runtime_error("recogniser broke");
    }, 2);
    EXPECT_THROW(failing.read(pageFrom(0, 10)), std::runtime_error);
}

TEST(ScreenReader, OneFrameIsSearchedOnceAndItsLinesReadOnEveryThread) {
    cv::Mat page = pageFrom(0, 10);
    for (int threads : {1, 2, 3}) {
        CountingRecogniser counter;
        ScreenReader reader(counter, threads);
        expectSameLines(reader.read(page), blobLines(page));
        EXPECT_EQ(*counter.calls, 1) << threads;
    }
}

TEST(ScreenReader, AListingScrolledByOneRowRecognisesTheNewRowOnly) {
    CountingRecogniser counter;
    ScreenReader reader(counter, 2);
    reader.read(listingFrom(0, 10));
    long rowsBefore = *counter.rows;
    cv::Mat frame = withNoise(listingFrom(0, 10 - 24), 12);
    expectSameLines(reader.read(frame), blobLines(frame));
    EXPECT_EQ(reader.counts().wholeReads, 1);
    EXPECT_LE(*counter.rows - rowsBefore, 24 + 2 * 24 + 2 * bandPadding);
}

TEST(ScreenReader, SwitchingBackToAWindowReadsItFromMemory) {
    const cv::Mat editor = pageFrom(0, 10), terminal = listingFrom(30, 12), other = pageFrom(70, 6);
    CountingRecogniser counter;
    ScreenReader reader(counter, 2);
    for (const cv::Mat& frame : {editor, terminal, other}) reader.read(frame);
    for (const cv::Mat& frame : {editor, terminal, other}) {
        long rowsBefore = *counter.rows;
        cv::Mat again = withNoise(frame.clone(), 12);
        expectSameLines(reader.read(again), blobLines(again));
        EXPECT_EQ(*counter.rows - rowsBefore, 0);
    }
    EXPECT_EQ(reader.counts().wholeReads, 3);
}

TEST(ScreenReader, NeverTwoLinesAtOnePlace) {
    // A recogniser that finds every line twice.
    auto twice = [](const cv::Mat& grey, cv::Range) {
        std::vector<LineRead> reads;
        for (const vision::TextLine& line : blobLines(grey))
            for (int copy = 0; copy < 2; ++copy) reads.push_back([line] { return std::vector<vision::TextLine>{line}; });
        return reads;
    };
    ScreenReader reader(twice, 2);
    cv::Mat page = pageFrom(0, 10);
    expectSameLines(reader.read(page), blobLines(page));
}
