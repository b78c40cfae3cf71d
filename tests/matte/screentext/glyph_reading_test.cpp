// Lines read from remembered glyphs, with the real recogniser on generated
// screen recordings: a terminal listing scrolled (rows repeated, dunder names,
// brackets, a lone digit) is read from memory for the most part and as the
// recogniser reads it; proportional text never is; a letter takes the case
// its glyph is read in most often; and what is read does not depend on how
// far the reading threads have got.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "matte/screentext/reader.h"
#include "matte/screentext/screen_reader.h"
#include "tests/matte/screentext/recorded_looks.h"
#include "tests/matte/screentext/same_lines.h"
#include "tests/support/screen_recording.h"
#include "tests/support/temp_dir.h"

using namespace screen_recording;

namespace {

constexpr int width = 640, height = 360, size = 16, pitch = 22;

std::vector<std::string> textsOf(const std::vector<vision::TextLine>& lines) {
    std::vector<std::string> texts;
    for (const vision::TextLine& line : lines) texts.push_back(line.text);
    std::sort(texts.begin(), texts.end());
    return texts;
}

struct Reading {
    std::vector<std::vector<vision::TextLine>> looks;
    int remembered = 0, readAgain = 0;
};

// Every look planned before any is read, on `threads` threads, or each read
// before the next is planned.
Reading readWithMemory(const std::vector<RecordedLook>& looks, int threads, bool ahead) {
    TextReader::GlyphRecogniser glyphs;
    Reading reading;
    {
        TextReader::ScreenReader reader(std::ref(glyphs), threads, [&](int look) { glyphs.startLook(look); });
        std::vector<TextReader::PendingRead> pending;
        for (const RecordedLook& look : looks) {
            if (ahead) pending.push_back(reader.start(look.luma));
            else reading.looks.push_back(reader.read(look.luma));
        }
        for (const TextReader::PendingRead& read : pending) reading.looks.push_back(read.lines());
    }
    reading.remembered = glyphs.remembered();
    reading.readAgain = glyphs.readAgain();
    return reading;
}

// Rows of text `pitch` apart at 10 pixels from the left, scrolled up about 7
// pixels a look from half a second on, as the text mode looks at them.
std::vector<RecordedLook> scrolledRows(const std::vector<std::string>& rows, const std::string& background,
                                       const std::string& colour, bool mono) {
    testing_support::TempDir dir;
    Scene scene{.width = width, .height = height, .fps = 24, .seconds = 3, .background = background, .marks = {}};
    const std::string scroll = "110*clip(t-0.5,0,2)";
    for (size_t i = 0; i < rows.size(); ++i)
        scene.add(Text{.text = rows[i], .x = "10", .baseline = std::to_string(24 + pitch * int(i)) + "-" + scroll,
                       .size = size, .colour = colour, .mono = mono, .enable = ""});
    render(scene, dir / "rows.mp4");
    return recordedLooks(dir / "rows.mp4");
}

// The same lines, look by look, and as many read from memory.
void expectSameReading(const Reading& a, const Reading& b) {
    ASSERT_EQ(a.looks.size(), b.looks.size());
    for (size_t k = 0; k < a.looks.size(); ++k) {
        ASSERT_EQ(a.looks[k].size(), b.looks[k].size()) << k;
        for (size_t i = 0; i < a.looks[k].size(); ++i) {
            EXPECT_EQ(a.looks[k][i].text, b.looks[k][i].text) << k;
            EXPECT_EQ(a.looks[k][i].box, b.looks[k][i].box) << k;
        }
    }
    EXPECT_EQ(a.remembered, b.remembered);
    EXPECT_EQ(a.readAgain, b.readAgain);
}

}  // namespace

TEST(GlyphReading, AScrolledTerminalListingReadsFromMemoryAsTheRecogniserReadsIt) {
    std::vector<std::string> rows;
    const std::vector<std::string> names{"bin", "boot", "dev", "etc", "home", "lib", "media", "mnt", "opt", "proc"};
    for (int i = 0; i < 30; ++i) {
        if (i % 10 == 4) rows.push_back("    def __init__(self, items=[]):");
        else if (i % 10 == 7) rows.push_back("3");
        else rows.push_back("drwxr-xr-x  2 root root  4096 Mar  1  2023 " + names[size_t(i) % names.size()]);
    }
    const std::vector<RecordedLook> looks = scrolledRows(rows, "0x1e1e1e", "0xd0d0d0", true);
    ASSERT_GE(looks.size(), 10u);

    const Reading planned = readWithMemory(looks, 2, true), oneByOne = readWithMemory(looks, 1, false);
    expectSameReading(planned, oneByOne);

    // Against the recogniser alone, look by look.
    TextReader::ScreenReader recogniser(TextReader::recogniseUpright, 1);
    int lines = 0, agreeing = 0, recognised = 0;
    std::string differences;
    for (size_t k = 0; k < looks.size(); ++k) {
        const std::vector<vision::TextLine> alone = recogniser.read(looks[k].luma);
        recognised += int(alone.size());
        const std::vector<std::string> mine = textsOf(planned.looks[k]), theirs = textsOf(alone);
        std::vector<std::string> shared;
        std::set_intersection(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(shared));
        lines += int(std::max(mine.size(), theirs.size()));
        agreeing += int(shared.size());
        for (const std::string& text : mine)
            if (!std::binary_search(shared.begin(), shared.end(), text)) differences += text + "\n";
    }
    EXPECT_GE(agreeing, 0.99 * lines) << agreeing << " of " << lines << "; read otherwise:\n" << differences;
    // The first look is recognised in full; the ten or so rows that scroll in
    // after it repeat its glyphs.
    EXPECT_GE(planned.remembered, 6) << "of " << recognised << " lines";
    for (const std::string special : {"def __init__(self, items=[]):", "3"}) {
        EXPECT_TRUE(std::any_of(planned.looks.back().begin(), planned.looks.back().end(),
                                [&](const vision::TextLine& line) { return line.text == special; }))
            << special;
    }
}

TEST(GlyphReading, ProportionalTextIsNeverReadFromMemory) {
    testing_support::TempDir dir;
    Scene scene{.width = width, .height = height, .fps = 24, .seconds = 2, .background = "0xf8f8f8", .marks = {}};
    const std::vector<std::string> page = prose(24, 7, 5);
    const std::string scroll = "110*clip(t-0.3,0,1.5)";
    for (size_t i = 0; i < page.size(); ++i)
        scene.add(Text{.text = page[i], .x = "12", .baseline = std::to_string(24 + pitch * int(i)) + "-" + scroll,
                       .size = size, .colour = "0x202020", .mono = false, .enable = ""});
    render(scene, dir / "page.mp4");
    const std::vector<RecordedLook> looks = recordedLooks(dir / "page.mp4");
    ASSERT_GE(looks.size(), 6u);
    EXPECT_EQ(readWithMemory(looks, 2, true).remembered, 0);
}

// The screen reader drops a line it finds again where it carries one, unread:
// such a line teaches nothing, and the looks after it are read as usual.
TEST(GlyphReading, LinesDroppedUnreadTeachNothing) {
    cv::Mat screen(120, 320, CV_8UC1, cv::Scalar(250));
    cv::putText(screen, "dropped unread", {10, 40}, cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(20), 2);
    TextReader::GlyphRecogniser glyphs;
    glyphs.startLook(0);
    ASSERT_FALSE(glyphs(screen, cv::Range(0, screen.rows)).empty());
    for (int look = 1; look <= 3; ++look) {
        glyphs.startLook(look);
        EXPECT_NO_THROW(glyphs(screen, cv::Range(0, screen.rows))) << look;
    }
}

TEST(GlyphReading, ALineRepeatedDownAPageIsRecognisedOnce) {
    // Proportional text, so that no glyph is read from memory: one line
    // repeated between lines of prose, scrolled in a row at a time.
    const std::string repeated = "See also: the module's reference";
    const std::vector<std::string> prose = screen_recording::prose(30, 6, 11);
    std::vector<std::string> page;
    for (size_t i = 0; i < prose.size(); ++i) page.push_back(i % 3 == 1 ? repeated : prose[i]);
    const std::vector<RecordedLook> looks = scrolledRows(page, "0xf8f8f8", "0x202020", false);
    ASSERT_GE(looks.size(), 10u);

    const Reading planned = readWithMemory(looks, 2, true), oneByOne = readWithMemory(looks, 1, false);
    expectSameReading(planned, oneByOne);
    EXPECT_EQ(planned.remembered, 0);
    // The first look shows five of the ten; those scrolled in later are read again.
    EXPECT_GE(planned.readAgain, 3);
    int shown = 0;
    for (const vision::TextLine& line : planned.looks.back()) shown += line.text == repeated;
    EXPECT_GE(shown, 4);
}

TEST(GlyphReading, ALettersCaseIsTheOneItsGlyphIsReadAsMostOften) {
    // A terminal listing whose symlink rows start with `l`, a glyph that the
    // file names show within words, scrolled far enough that most rows are
    // read once the memory knows the glyph.
    const std::vector<std::string> names{"clang -> ../lib/llvm/bin/clang", "less -> ../lib/util/bin/less",
                                         "ls -> ../lib/core/bin/ls", "lsblk -> ../lib/util/bin/lsblk"};
    testing_support::TempDir dir;
    Scene scene{.width = 960, .height = height, .fps = 24, .seconds = 5, .background = "0x1e1e1e", .marks = {}};
    const std::string scroll = "220*clip(t-0.5,0,4)";
    for (int i = 0; i < 56; ++i) {
        const std::string name = names[size_t(i) % names.size()];
        const std::string row = i % 3 == 1
                                    ? "-rwxr-xr-x 1 root root 72080 Aug 14 2023 " + name.substr(0, name.find(' '))
                                    : "lrwxrwxrwx 1 root root 31 Feb 17 2023 " + name;
        scene.add(Text{.text = row, .x = "10", .baseline = std::to_string(24 + pitch * i) + "-" + scroll,
                       .size = size, .colour = "0xd0d0d0", .mono = true, .enable = ""});
    }
    render(scene, dir / "listing.mp4");
    const std::vector<RecordedLook> looks = recordedLooks(dir / "listing.mp4");
    ASSERT_GE(looks.size(), 10u);
    // The recogniser reads many of those rows `Lrwxrwxrwx`; by the last look
    // every row shown has been read since the file names taught the glyph.
    const Reading reading = readWithMemory(looks, 2, true);
    int symlinks = 0, months = 0;
    for (const vision::TextLine& line : reading.looks.back()) {
        EXPECT_NE(line.text.front(), 'L') << line.text;
        symlinks += line.text.rfind("lrwxrwxrwx 1 root root", 0) == 0;
        // Capitals whose glyphs are their own stay capitals.
        months += line.text.find("Feb 17 2023") != std::string::npos ||
                  line.text.find("Aug 14 2023") != std::string::npos;
    }
    EXPECT_GE(symlinks, 8);
    EXPECT_GE(months, 8);
}

namespace {

// Rows of a listing drawn without compression's noise, `pitch` apart.
cv::Mat listing(const std::vector<std::string>& rows) {
    cv::Mat screen(height, width, CV_8UC1, cv::Scalar(30));
    for (size_t i = 0; i < rows.size(); ++i)
        cv::putText(screen, rows[i], {12, 40 + 2 * pitch * int(i)}, cv::FONT_HERSHEY_SIMPLEX, 0.7, cv::Scalar(220), 2);
    return screen;
}

}  // namespace

// Rows with the same pixels in one look are recognised once and read, each at
// its place, as recognising every row reads them.
TEST(GlyphReading, IdenticalLinesOfOneLookAreRecognisedOnce) {
    const std::string repeated = "lrwxrwxrwx 1 root root";
    const cv::Mat screen =
        listing({repeated, "total 366656", repeated, "drwxr-xr-x 2 root root", repeated, repeated, "-rw-r--r-- 1 me"});

    TextReader::ScreenReader everyRow(TextReader::recogniseUpright, 1);
    const std::vector<vision::TextLine> recognised = everyRow.read(screen);
    ASSERT_EQ(recognised.size(), 7u);
    EXPECT_EQ(std::count_if(recognised.begin(), recognised.end(),
                            [&](const vision::TextLine& line) { return line.text == recognised[0].text; }),
              4);

    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        TextReader::GlyphRecogniser glyphs;
        {
            TextReader::ScreenReader reader(std::ref(glyphs), threads, [&](int look) { glyphs.startLook(look); });
            expectSameLines(reader.read(screen), recognised);
        }
        EXPECT_EQ(glyphs.readAgain(), 3);
    }
    // A full read too.
    expectSameLines(TextReader::read(screen, 1), recognised);
}

// The first of two rows with the same pixels dropped unread (found again
// where a carried line is): the second is recognised itself.
TEST(GlyphReading, ARowWhoseTwinIsDroppedUnreadIsRecognised) {
    const cv::Mat screen = listing({"lrwxrwxrwx 1 root root", "lrwxrwxrwx 1 root root"});
    std::vector<TextReader::FoundLine> alone = TextReader::recogniseUpright(screen, cv::Range(0, screen.rows));
    ASSERT_EQ(alone.size(), 2u);

    TextReader::GlyphRecogniser glyphs;
    glyphs.startLook(0);
    std::vector<TextReader::FoundLine> found = glyphs(screen, cv::Range(0, screen.rows));
    ASSERT_EQ(found.size(), 2u);
    found[0].read = nullptr;
    expectSameLines(found[1].read(), alone[1].read());
    EXPECT_EQ(glyphs.readAgain(), 0);
}

// A row found again in the next look at another place, before the memories
// can know it, reads as its first was read instead of being recognised again
// (and as recognising it there reads). It is recognised itself when the first
// was dropped unread, or read so unsurely that other noise may read otherwise.
TEST(GlyphReading, ARowFoundAgainInTheNextLookIsRecognisedOnce) {
    struct Case {
        std::string row;
        bool firstDropped;
        int readAgain;
    };
    for (const Case& c : {Case{"lrwxrwxrwx 1 root root", false, 1}, Case{"lrwxrwxrwx 1 root root", true, 0},
                          Case{"iIl1|!", false, 0}}) {
        SCOPED_TRACE(c.row + (c.firstDropped ? " dropped" : ""));
        const cv::Mat first = listing({c.row}), next = listing({"total 366656", c.row});
        std::vector<TextReader::FoundLine> alone = TextReader::recogniseUpright(next, cv::Range(0, next.rows));
        ASSERT_EQ(alone.size(), 2u);
        const std::vector<vision::TextLine> recognised = alone[1].read();

        TextReader::GlyphRecogniser glyphs;
        glyphs.startLook(0);
        std::vector<TextReader::FoundLine> before = glyphs(first, cv::Range(0, first.rows));
        ASSERT_EQ(before.size(), 1u);
        if (c.firstDropped) before[0].read = nullptr;
        else before[0].read();
        glyphs.startLook(1);
        std::vector<TextReader::FoundLine> found = glyphs(next, cv::Range(0, next.rows));
        ASSERT_EQ(found.size(), 2u);
        expectSameLines(found[1].read(), recognised);
        EXPECT_EQ(glyphs.readAgain(), c.readAgain);
    }
}
