#include "matte/screentext/screen_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "matte/screentext/bands.h"
#include "matte/screentext/shift.h"
#include "platform/vision/screen_lines.h"
#include "tests/matte/screentext/same_lines.h"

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

// A page of "text": lines of glyph blocks of varying widths, 14 rows high and
// `pitch` rows apart. Glyphs are solid blocks, or outlines with about as much
// ink as letters.
void drawPage(cv::Mat& page, int firstLine, int top, int lineCount, int thickness = cv::FILLED, int pitch = 24) {
    for (int l = 0; l < lineCount; ++l) {
        int y = top + pitch * l, x = 20, n = firstLine + l;
        for (int g = 0; g < 6 + n % 7; ++g) {
            int width = 3 + (n * 7 + g * 5) % 11;
            cv::rectangle(page, cv::Rect(x, y, width, 14), cv::Scalar(20), thickness);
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

cv::Rect pixelBox(const vision::Rect& r, cv::Size size) {
    return {int(std::lround(r.x * size.width)), int(std::lround((1 - r.maxY()) * size.height)),
            int(std::lround(r.width * size.width)), int(std::lround(r.height * size.height))};
}

bool touchesAnEdge(const cv::Rect& box, cv::Size picture) { return box.y == 0 || box.br().y == picture.height; }

// Lines touching the top or bottom edge are cut, as the tool's line finder
// has them: left unread.
FoundLine found(const vision::TextLine& line, cv::Size picture) {
    const cv::Rect box = pixelBox(line.box, picture);
    if (touchesAnEdge(box, picture)) return {box, {}};
    return {box, [line] { return std::vector<vision::TextLine>{line}; }};
}

// What a full read of the picture gives with found(): blobLines but the cut ones.
std::vector<vision::TextLine> wholeLines(const cv::Mat& grey) {
    std::vector<vision::TextLine> whole;
    for (const vision::TextLine& line : blobLines(grey))
        if (!touchesAnEdge(pixelBox(line.box, grey.size()), grey.size())) whole.push_back(line);
    return whole;
}

struct CountingRecogniser {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<long>> rows = std::make_shared<std::atomic<long>>(0);
    std::vector<FoundLine> operator()(const cv::Mat& grey, cv::Range within) const {
        ++*calls;
        *rows += within.size();
        std::vector<FoundLine> lines;
        for (const vision::TextLine& line : blobLines(grey)) {
            double middle = (1 - line.box.y - line.box.height / 2) * grey.rows;
            if (middle >= within.start && middle < within.end) lines.push_back(found(line, grey.size()));
        }
        return lines;
    }
};

cv::Mat withNoise(cv::Mat picture, int amplitude) {
    cv::Mat noise(picture.size(), CV_16SC1);
    cv::randu(noise, -amplitude, amplitude + 1);
    cv::Mat wide;
    picture.convertTo(wide, CV_16SC1);
    wide += noise;
    wide.convertTo(picture, CV_8UC1);
    return picture;
}

// A recogniser that finds lines as the tool does, from the pixels, and reads
// each as blobLines reads its box; lines cut by an edge are left unread. Counts
// the reads of each text.
struct PixelLineRecogniser {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::map<std::string, int>> reads = std::make_shared<std::map<std::string, int>>();
    std::vector<FoundLine> operator()(const cv::Mat& grey, cv::Range within) const {
        std::vector<FoundLine> lines;
        for (const vision::ScreenLine& line : vision::screenLines(grey, within)) {
            if (line.cut) {
                lines.push_back({line.box, {}});
                continue;
            }
            lines.push_back({line.box, [grey, box = line.box, mutex = mutex, reads = reads] {
                                 // From the box's rectangles to the picture's.
                                 const auto inPicture = [&](const vision::Rect& r) {
                                     return vision::Rect{(box.x + r.x * box.width) / grey.cols,
                                                         (grey.rows - box.br().y + r.y * box.height) / grey.rows,
                                                         r.width * box.width / grey.cols,
                                                         r.height * box.height / grey.rows};
                                 };
                                 std::vector<vision::TextLine> read = blobLines(grey(box));
                                 for (vision::TextLine& l : read) {
                                     l.box = inPicture(l.box);
                                     for (vision::Glyph& glyph : l.glyphs) glyph.box = inPicture(glyph.box);
                                     std::lock_guard<std::mutex> lock(*mutex);
                                     ++(*reads)[l.text];
                                 }
                                 return read;
                             }});
        }
        return lines;
    }
};

// A fixed sidebar and a column of content `scroll` rows up, lines
// `sidebarPitch` and `contentPitch` rows apart.
cv::Mat besideASidebar(int scroll, int width = 480, int sidebarPitch = 24, int contentPitch = 24) {
    cv::Mat frame(360, width, CV_8UC1, cv::Scalar(235));
    cv::Mat sidebar = frame.colRange(0, 160), content = frame.colRange(200, width);
    drawPage(sidebar, 40, 12, 336 / sidebarPitch, 1, sidebarPitch);
    drawPage(content, 0, 10 - scroll, 576 / contentPitch, 1, contentPitch);
    return frame;
}

// A page of large text (lines 28 rows high) under a title bar, `scroll` rows
// down from where it starts.
cv::Mat underATitleBar(int scroll) {
    cv::Mat page(360, 480, CV_8UC1, cv::Scalar(235)), frame;
    drawPage(page, 0, -200 + scroll / 2, 20, 1);
    cv::resize(page, frame, cv::Size(), 2, 2, cv::INTER_NEAREST);
    cv::rectangle(frame, cv::Rect(0, 0, frame.cols, 80), cv::Scalar(200), cv::FILLED);
    return frame;
}

int shiftBetween(const cv::Mat& earlier, const cv::Mat& later) {
    return contentShift(earlier, shiftView(earlier), later, shiftView(later));
}

}  // namespace

// Band widths below, at and over a vector with and without a tail, widths
// that make no whole bands, and heights that are no multiple of the sampling.
TEST(ShiftView, IsTheFramesMeansBandSignaturesAndSampledRows) {
    const cv::Size sizes[] = {{64 * 8, 37}, {64 * 16, 40}, {64 * 17, 41}, {64 * 20, 43}, {64 * 30, 45},
                              {64 * 40, 50}, {64 * 37, 7}, {500, 33}, {64 * 20, 1}};
    cv::RNG rng(7);
    for (const cv::Size& size : sizes) {
        cv::Mat frame(size, CV_8UC1);
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
        const ShiftView view = shiftView(frame);
        cv::Mat signatures, sampled;
        cv::resize(frame, signatures, cv::Size(64, frame.rows), 0, 0, cv::INTER_AREA);
        cv::resize(frame, sampled, cv::Size(frame.cols, std::max(1, frame.rows / 4)), 0, 0, cv::INTER_NEAREST);
        const std::string at = std::to_string(size.width) + " × " + std::to_string(size.height);
        EXPECT_EQ(cv::norm(view.smooth, smoothed(frame), cv::NORM_INF), 0) << at;
        EXPECT_EQ(cv::norm(view.signatures, signatures, cv::NORM_INF), 0) << at;
        EXPECT_EQ(cv::norm(view.sampled, smoothed(sampled), cv::NORM_INF), 0) << at;
    }
}

TEST(ContentShift, FindsTheScrollOfAPage) {
    for (int by : {-1, -17, -24, 5, 60, -150}) {
        EXPECT_EQ(shiftBetween(pageFrom(0, 10), pageFrom(0, 10 + by)), by) << by;
    }
    EXPECT_EQ(shiftBetween(pageFrom(0, 10), withNoise(pageFrom(0, 10 - 30), 6)), -30);
    cv::Mat blank(360, 480, CV_8UC1, cv::Scalar(235));
    EXPECT_EQ(shiftBetween(blank, blank), 0);
    EXPECT_EQ(shiftBetween(pageFrom(0, 10), blank), 0);
}

TEST(ContentShift, RepeatedRowsAreSettledByTheirPixels) {
    // Every shift by a whole row lines up nearly all rows by their coarse
    // signature; only the true one moves the names where they were.
    for (int by : {-24, -1, 24, -48}) EXPECT_EQ(shiftBetween(listingFrom(0, 10), listingFrom(0, 10 + by)), by) << by;
}

TEST(ContentShift, APaneScrolledBesideAFixedSidebar) {
    // 512 columns make whole bands of columns, whose covered edges are
    // compared anew; 480 do not.
    for (int width : {480, 512})
        for (int by : {4, 8, 30, -12})
            EXPECT_EQ(shiftBetween(besideASidebar(40, width), withNoise(besideASidebar(40 + by, width), 6)), -by)
                << width << " " << by;
}

TEST(ReadPlan, AStillFrameNeedsNoRecognition) {
    cv::Mat page = pageFrom(0, 10);
    std::vector<cv::Rect> boxes;
    for (const vision::TextLine& line : blobLines(page)) boxes.push_back(pixelBox(line.box, page.size()));
    ReadPlan plan = planRead(smoothed(page), boxes, {}, smoothed(withNoise(page.clone(), 20)), 0);
    EXPECT_TRUE(plan.bands.empty());
    EXPECT_EQ(plan.carried.size(), boxes.size());
}

TEST(ReadPlan, AChangeAtEitherEdgeOfAnyWidthIsBanded) {
    // Widths that are and are not a multiple of the vector width, a change in
    // the first or the last column, on a still and on a shifted screen.
    for (int width : {128, 101, 37})
        for (int column : {0, width - 1})
            for (int shift : {0, 6}) {
                cv::Mat last(120, width, CV_8UC1, cv::Scalar(200));
                for (int y = 0; y < last.rows; y += 10) last.row(y).setTo(90);
                cv::Mat frame(last.size(), CV_8UC1, cv::Scalar(200));
                last.rowRange(0, last.rows - shift).copyTo(frame.rowRange(shift, frame.rows));
                const ReadPlan still = planRead(smoothed(last), {}, {}, smoothed(frame), shift);
                frame(cv::Rect(column, 60, 1, 3)).setTo(0);
                const ReadPlan changed = planRead(smoothed(last), {}, {}, smoothed(frame), shift);
                const std::string at = std::to_string(width) + " " + std::to_string(column) + " " + std::to_string(shift);
                // Only the strip a shift reveals at the top is new on the unchanged frame.
                for (const cv::Range& band : still.bands) EXPECT_LT(band.end, 40) << at;
                ASSERT_FALSE(changed.bands.empty()) << at;
                const cv::Range& band = changed.bands.back();
                EXPECT_TRUE(band.start <= 60 && band.end >= 63) << at;
            }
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
        expectSameLines(lines, wholeLines(step.frame));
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
        expectSameLines(reader.read(frame), wholeLines(frame));
        EXPECT_EQ(reader.counts().wholeReads, 1);
        EXPECT_LE(*counter.rows - rowsBefore, 17 + 2 * 24 + 2 * bandPadding);
        rowsBefore = *counter.rows;
    }
}

// A line the scroll pushes over the top edge is cut, as a fresh read finds it,
// without finding it again: each look recognises the strip revealed at the
// bottom only.
TEST(ScreenReader, ALinePushedOverTheTopEdgeIsCarriedCut) {
    CountingRecogniser counter;
    ScreenReader reader(counter, 2);
    reader.read(pageFrom(0, 10));
    for (int step = 1; step <= 8; ++step) {
        SCOPED_TRACE(step);
        const int bandsBefore = reader.counts().bands;
        const long rowsBefore = *counter.rows;
        const cv::Mat frame = withNoise(pageFrom(0, 10 - 9 * step), 12);
        expectSameLines(reader.read(frame), wholeLines(frame));
        EXPECT_EQ(reader.counts().bands - bandsBefore, 1);
        EXPECT_LE(*counter.rows - rowsBefore, 9 + 24 + 2 * bandPadding);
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
        expectSameLines(reader.read(frame), wholeLines(frame));
    }
    EXPECT_EQ(reader.counts().wholeReads, 1);
    EXPECT_EQ(reader.counts().partialReads, 3);
}

TEST(ScreenReader, ANewSizeIsReadWholeAndFailuresPassThrough) {
    CountingRecogniser counter;
    ScreenReader reader(counter, 2);
    reader.read(pageFrom(0, 10));
    cv::Mat smaller = pageFrom(3, 10)(cv::Rect(0, 0, 400, 300)).clone();
    expectSameLines(reader.read(smaller), wholeLines(smaller));
    EXPECT_EQ(reader.counts().wholeReads, 2);

    ScreenReader failing([](const cv::Mat&, cv::Range) -> std::vector<FoundLine> {
        throw std::runtime_error("recogniser broke");
    }, 2);
    EXPECT_THROW(failing.read(pageFrom(0, 10)), std::runtime_error);
}

TEST(ScreenReader, OneFrameIsSearchedOnceAndItsLinesReadOnEveryThread) {
    cv::Mat page = pageFrom(0, 10);
    for (int threads : {1, 2, 3}) {
        CountingRecogniser counter;
        ScreenReader reader(counter, threads);
        expectSameLines(reader.read(page), wholeLines(page));
        EXPECT_EQ(*counter.calls, 1) << threads;
    }
}

TEST(ScreenReader, AReadLetsGoOfWhatItHeldOnceItHasRun) {
    // What a line's read holds (the frame it crops, in the tool) stands for a
    // token that only the reads share.
    const auto token = std::make_shared<int>(0);
    auto holding = [&token](const cv::Mat& grey, cv::Range) {
        std::vector<FoundLine> lines;
        for (const vision::TextLine& line : blobLines(grey)) {
            FoundLine held = found(line, grey.size());
            if (held.read) held.read = [read = std::move(held.read), token] { return read(); };
            lines.push_back(std::move(held));
        }
        return lines;
    };
    ScreenReader reader(holding, 2);
    const cv::Mat page = pageFrom(0, 10);
    PendingRead pending = reader.start(page.clone());
    expectSameLines(pending.lines(), wholeLines(page));
    // The lines stay carried with their reads, the reads' holdings do not.
    EXPECT_EQ(token.use_count(), 1);
    expectSameLines(reader.read(page), wholeLines(page));
}

TEST(ScreenReader, AListingScrolledByOneRowRecognisesTheNewRowOnly) {
    CountingRecogniser counter;
    ScreenReader reader(counter, 2);
    reader.read(listingFrom(0, 10));
    long rowsBefore = *counter.rows;
    cv::Mat frame = withNoise(listingFrom(0, 10 - 24), 12);
    expectSameLines(reader.read(frame), wholeLines(frame));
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
        expectSameLines(reader.read(again), wholeLines(again));
        EXPECT_EQ(*counter.rows - rowsBefore, 0);
    }
    EXPECT_EQ(reader.counts().wholeReads, 3);
}

TEST(ScreenReader, NeverTwoLinesAtOnePlace) {
    // A recogniser that finds every line twice.
    auto twice = [](const cv::Mat& grey, cv::Range) {
        std::vector<FoundLine> lines;
        for (const vision::TextLine& line : blobLines(grey))
            for (int copy = 0; copy < 2; ++copy) lines.push_back(found(line, grey.size()));
        return lines;
    };
    ScreenReader reader(twice, 2);
    cv::Mat page = pageFrom(0, 10);
    expectSameLines(reader.read(page), wholeLines(page));
}

// Reads the frames at scroll 0, step, 2 step … up to `last` one after
// another: each must read as a fresh read of it does, only the first in full,
// and every line must be read once.
void expectEveryLineReadOnce(cv::Mat (*frameAt)(int scroll), int step, int last) {
    PixelLineRecogniser recogniser;
    ScreenReader reader(recogniser, 2);
    for (int scroll = 0; scroll <= last; scroll += step) {
        SCOPED_TRACE(scroll);
        const cv::Mat frame = withNoise(frameAt(scroll), 6);
        expectSameLines(reader.read(frame), ScreenReader(PixelLineRecogniser(), 1).read(frame));
    }
    EXPECT_EQ(reader.counts().wholeReads, 1);
    ASSERT_FALSE(recogniser.reads->empty());
    for (const auto& [text, reads] : *recogniser.reads) EXPECT_EQ(reads, 1) << text;
}

TEST(ScreenReader, ALineUnderABarIsReadOnceItShowsWhole) {
    // The page moves down from under a title bar 4 rows a look: each line
    // shows cut by the bar for several looks, then whole, its middle farther
    // from the rows just revealed than a band reaches.
    expectEveryLineReadOnce(underATitleBar, 4, 120);
}

TEST(ScreenReader, PlanningAheadOfTheReadsGivesWhatReadingOneByOneGives) {
    // Every read waits until all frames are planned: each frame is planned
    // against the last one while none of its lines has been read yet.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    PixelLineRecogniser lines;
    auto held = [&](const cv::Mat& grey, cv::Range rows) {
        std::vector<FoundLine> found = lines(grey, rows);
        for (FoundLine& line : found)
            if (line.read) line.read = [open, read = line.read] {
                open.wait();
                return read();
            };
        return found;
    };
    std::vector<cv::Mat> frames;
    for (int scroll = 0; scroll <= 96; scroll += 8) frames.push_back(withNoise(underATitleBar(scroll), 6));
    cv::Mat typed = frames.back().clone();
    cv::rectangle(typed, cv::Rect(400, 200, 6, 14), cv::Scalar(20), cv::FILLED);
    frames.push_back(typed);

    ScreenReader ahead(held, 2), oneByOne(PixelLineRecogniser(), 1);
    std::vector<PendingRead> pending;
    for (const cv::Mat& frame : frames) pending.push_back(ahead.start(frame));
    gate.set_value();
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        expectSameLines(pending[i].lines(), oneByOne.read(frames[i]));
    }
    EXPECT_EQ(ahead.counts().wholeReads, oneByOne.counts().wholeReads);
    EXPECT_EQ(ahead.counts().rowsRecognised, oneByOne.counts().rowsRecognised);
}

TEST(ScreenReader, ASidebarBesideScrollingContentIsNotReadAgain) {
    // The content column moves up 8 rows a look; the sidebar stays.
    expectEveryLineReadOnce([](int scroll) { return besideASidebar(scroll); }, 8, 96);
}

TEST(ScreenReader, DenseLinesScrolledReadOnlyTheRevealedStrip) {
    // Lines 2 rows apart, as on a web page: each line's margin reaches into
    // its neighbours', and the sidebar's lines sit between the content's.
    // What a scroll reveals must not take in, line by line, the carried lines
    // above it. The content scrolls a line a look, never cut at the top.
    const auto frameAt = [](int scroll) { return withNoise(besideASidebar(8 + scroll, 480, 17, 16), 6); };
    ScreenReader reader(PixelLineRecogniser(), 2);
    reader.read(frameAt(0));
    for (int scroll = 16; scroll <= 96; scroll += 16) {
        SCOPED_TRACE(scroll);
        const long rowsBefore = reader.counts().rowsRecognised;
        const cv::Mat frame = frameAt(scroll);
        expectSameLines(reader.read(frame), ScreenReader(PixelLineRecogniser(), 1).read(frame));
        // A few lines around what changed at either edge, nowhere near the page.
        EXPECT_LE(reader.counts().rowsRecognised - rowsBefore, frame.rows / 3);
    }
    EXPECT_EQ(reader.counts().wholeReads, 1);
}

TEST(ScreenReader, TwoColumnsScrolledTogetherReadEachRevealedLineOnce) {
    // A sidebar and the content both move up 11 rows a look, their lines at
    // different pitches: a line revealed in one column must not take in the
    // carried lines beside it in the other. (Lines far enough apart that one
    // leaving at the top does not reach the next, and never stopping a row
    // from the top edge, where a line may be found cut.)
    expectEveryLineReadOnce(
        [](int scroll) {
            cv::Mat frame(360, 480, CV_8UC1, cv::Scalar(235));
            cv::Mat sidebar = frame.colRange(0, 160), content = frame.colRange(200, 480);
            drawPage(sidebar, 40, 16 - scroll, 24, 1, 22);
            drawPage(content, 0, 10 - scroll, 16, 1, 33);
            return frame;
        },
        11, 110);
}

TEST(ScreenReader, ALineReadAgainstTheBottomEdgeIsNotReadAgain) {
    // The page moves up 2 rows a look, so that every line, once whole, ends a
    // row or two from the bottom edge: it may still be cut there, so it is
    // found again, but with the box and pixels it had it keeps its read.
    expectEveryLineReadOnce([](int scroll) { return pageFrom(0, 10 - scroll); }, 2, 48);
}

TEST(ScreenReader, OnlyWholeLinesAreReadAsAPageScrollsUpARowALook) {
    // Lower lines start with "ii" (dots 2 rows over stems 8 rows high): at the
    // bottom edge the dots show alone for a few looks, then with part of the
    // stems. At the top the outlined glyphs leave, down to their feet. Only
    // whole lines may be read, and every look reads as a fresh read does.
    constexpr int pitch = 24, whole = 12, rows = 200;
    const auto frameAt = [](int scroll) {
        cv::Mat frame(rows, 320, CV_8UC1, cv::Scalar(235));
        const int top = 6 - scroll;
        for (int l = 6; l < 10; ++l)
            for (int x : {20, 27}) {
                const int y = top + pitch * l;
                cv::rectangle(frame, cv::Rect(x, y, 4, 2), cv::Scalar(20), cv::FILLED);
                cv::rectangle(frame, cv::Rect(x, y + 4, 3, whole - 4), cv::Scalar(20), cv::FILLED);
            }
        cv::Mat words = frame.colRange(80, 320);
        drawPage(words, 0, top - 1, 10, 1, pitch);
        return withNoise(frame, 6);
    };
    PixelLineRecogniser lines;
    auto partReads = std::make_shared<std::atomic<int>>(0);
    auto counted = [&](const cv::Mat& grey, cv::Range within) {
        std::vector<FoundLine> found = lines(grey, within);
        for (FoundLine& line : found)
            if (line.read && line.box.height != whole && line.box.height != 14)
                line.read = [partReads, read = line.read] {
                    ++*partReads;
                    return read();
                };
        return found;
    };
    ScreenReader reader(counted, 2);
    for (int scroll = 0; scroll <= pitch + 2; ++scroll) {
        SCOPED_TRACE(scroll);
        const cv::Mat frame = frameAt(scroll);
        expectSameLines(reader.read(frame), ScreenReader(PixelLineRecogniser(), 1).read(frame));
    }
    EXPECT_EQ(*partReads, 0);
}
