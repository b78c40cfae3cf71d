// The screen reader against full recognition with the real recogniser, frame
// by frame on generated screen recordings: what it carries over and what it
// reads in bands must be what reading each frame in full gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "matte/screentext/reader.h"
#include "matte/screentext/screen_reader.h"
#include "tests/matte/screentext/recorded_looks.h"
#include "tests/support/screen_recording.h"
#include "tests/support/temp_dir.h"

using namespace screen_recording;

namespace {

constexpr int width = 640, height = 360, size = 20, pitch = 30;

Scene editor(double seconds) {
    Scene scene;
    scene.width = width;
    scene.height = height;
    scene.fps = 24;
    scene.seconds = seconds;
    return scene;
}

void addBars(Scene& scene) {
    scene.add(Box{.x = 0, .y = 0, .width = width, .height = 36, .colour = "0xdddddd", .enable = ""});
    scene.add(Text{.text = "notes.txt - Editor", .x = "12", .baseline = "24", .size = 16,
                               .colour = "0x333333", .mono = false, .enable = ""});
}

bool sameLine(const vision::TextLine& a, const vision::TextLine& b) {
    return a.text == b.text && std::abs(a.box.x - b.box.x) * width <= 2 && std::abs(a.box.y - b.box.y) * height <= 2 &&
           std::abs(a.box.width - b.box.width) * width <= 2 && std::abs(a.box.height - b.box.height) * height <= 2;
}

// Letters to change to turn one text into the other.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Reads the recording as the text mode does, and in full at every read. Each
// line is read from its own ink, so a line read in a band reads as in the
// whole frame; but a carried line keeps the reading of an earlier frame, and
// video compression redraws its pixels a little from frame to frame, which can
// tip an ambiguous capital; and layout may split a line cut by an edge
// differently. So most lines, not all, must agree. Every look is planned
// before any line is read, on two threads, and must give exactly what reading
// look after look on one thread gives. With `written` given, every line read
// is one of those texts, but for a letter or two: no garbage.
void expectReadsAsInFull(const std::string& path, int minimumReads, const std::vector<std::string>& written = {}) {
    const std::vector<RecordedLook> read = recordedLooks(path);
    EXPECT_GE(int(read.size()), minimumReads);

    TextReader::ScreenReader ahead(TextReader::recogniseUpright, 2), oneByOne(TextReader::recogniseUpright, 1);
    std::vector<TextReader::PendingRead> pending;
    for (const auto& look : read) pending.push_back(ahead.start(look.luma));
    int lines = 0, agreeing = 0;
    std::string differences;
    for (size_t k = 0; k < read.size(); ++k) {
        const auto& [time, luma] = read[k];
        std::vector<vision::TextLine> got = pending[k].lines();
        std::vector<vision::TextLine> single = oneByOne.read(luma);
        ASSERT_EQ(got.size(), single.size()) << time;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, single[i].text) << time;
            EXPECT_EQ(got[i].box, single[i].box) << time << " " << got[i].text;
        }
        for (const vision::TextLine& line : got) {
            if (written.empty()) break;
            size_t nearest = line.text.size();
            for (const std::string& text : written) nearest = std::min(nearest, editDistance(line.text, text));
            EXPECT_LE(nearest, 2u) << time << ": " << line.text;
        }
        std::vector<vision::TextLine> full = TextReader::read(luma, 1);
        lines += int(std::max(got.size(), full.size()));
        for (const vision::TextLine& line : full) {
            bool agrees = std::any_of(got.begin(), got.end(), [&](const auto& g) { return sameLine(g, line); });
            agreeing += agrees;
            if (!agrees) differences += std::to_string(time) + ": " + line.text + "\n";
        }
    }
    EXPECT_EQ(ahead.counts().wholeReads, 1);
    EXPECT_GE(agreeing, 0.9 * lines) << agreeing << " of " << lines << " lines agree; in full but not so:\n"
                                      << differences;
}

}  // namespace

TEST(ScreenReaderOnRecordings, TypingWithABlinkingCursor) {
    testing_support::TempDir dir;
    Scene scene = editor(4);
    addBars(scene);
    std::vector<std::string> page = prose(8, 6, 11);
    for (size_t i = 0; i < page.size(); ++i)
        scene.add(Text{.text = page[i], .x = "12", .baseline = std::to_string(70 + pitch * int(i)),
                                   .size = size, .colour = "0x202020", .mono = true, .enable = ""});
    const std::string typed = "Typed words appear";
    const int advance = monoAdvance(size), baseline = 70 + pitch * 9;
    for (size_t c = 0; c < typed.size(); ++c) {
        std::string at = std::to_string(0.5 + 0.15 * double(c));
        if (typed[c] != ' ')
            scene.add(Text{.text = std::string(1, typed[c]), .x = std::to_string(12 + advance * int(c)),
                                       .baseline = std::to_string(baseline), .size = size, .colour = "0x202020",
                                       .mono = true, .enable = "gte(t," + at + ")"});
    }
    scene.add(Box{.x = 12 + advance * int(typed.size()), .y = baseline - 16, .width = 2, .height = 22,
                              .colour = "0x202020", .enable = "gte(t,3.3)*lt(mod(t,1),0.5)"});
    render(scene, dir / "typing.mp4");
    expectReadsAsInFull(dir / "typing.mp4", 4);
}

TEST(ScreenReaderOnRecordings, ScrollingUnderATitleBar) {
    testing_support::TempDir dir;
    Scene scene = editor(2.5);
    std::vector<std::string> document = prose(24, 6, 12);
    const std::string scroll = "96*clip(t-0.5,0,2)";  // 12 pixels a look
    for (size_t i = 0; i < document.size(); ++i)
        scene.add(Text{.text = document[i], .x = "12",
                                   .baseline = std::to_string(70 + pitch * int(i)) + "-" + scroll, .size = size,
                                   .colour = "0x202020", .mono = true, .enable = ""});
    addBars(scene);
    render(scene, dir / "scroll.mp4");
    document.push_back("notes.txt - Editor");
    expectReadsAsInFull(dir / "scroll.mp4", 12, document);
}
