// Text recognition of screens read in parts of a picture and on several
// threads: each line must come out as the read of the whole picture gives it;
// and what screens show reads as it is written.
#include "platform/vision/ocr.h"

#include <gtest/gtest.h>

#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

// A page of lines at several sizes over a light and a dark panel, with a
// tall heading: lines end up on every side of any cut.
cv::Mat renderPage(const testing_support::TempDir& folder) {
    std::string path = folder / "page.png";
    std::vector<std::string> arguments{"-size", "1280x720", "xc:white", "-font", "DejaVu-Sans", "-fill", "#1e1e1e",
                                       "-draw", "rectangle 640,200 1260,700", "-fill", "black", "-pointsize", "48",
                                       "-annotate", "+40+70", "Release notes"};
    const char* words[] = {"station", "morning", "river", "table", "planet", "window", "report", "orange"};
    for (int i = 0; i < 14; ++i) {
        std::string text;
        for (int w = 0; w < 5; ++w) text += std::string(w ? " " : "") + words[(i * 3 + w) % 8];
        int size = 11 + (i % 4) * 4, baseline = 130 + 42 * i;
        arguments.insert(arguments.end(), {"-fill", "#333333", "-pointsize", std::to_string(size), "-annotate",
                                           "+40+" + std::to_string(baseline), text, "-fill", "#d4d4d4", "-annotate",
                                           "+680+" + std::to_string(baseline + 60), text});
    }
    arguments.push_back(path);
    testing_support::mustRun("convert", arguments);
    return cv::imread(path, cv::IMREAD_GRAYSCALE);
}

std::vector<vision::TextLine> readRows(const cv::Mat& page, cv::Range rows) {
    std::vector<vision::TextLine> lines;
    for (const vision::LineCrop& crop : vision::findScreenText(page, rows))
        for (vision::TextLine& line : vision::readLine(crop, false)) lines.push_back(std::move(line));
    return lines;
}

std::string textsOf(const std::vector<vision::TextLine>& lines) {
    std::string texts;
    for (const vision::TextLine& line : lines) texts += line.text + "\n";
    return texts;
}

void expectSame(const std::vector<vision::TextLine>& got, const std::vector<vision::TextLine>& want) {
    ASSERT_EQ(got.size(), want.size()) << textsOf(got) << "--\n" << textsOf(want);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text);
        EXPECT_EQ(got[i].box, want[i].box) << got[i].text;
        EXPECT_EQ(got[i].glyphs.size(), want[i].glyphs.size()) << got[i].text;
    }
}

// Reading the page in bands `height` rows high, cut wherever they fall, gives
// the lines of the whole page.
void expectBandsReadAsTheWhole(const cv::Mat& page, const std::vector<vision::TextLine>& whole, int height) {
    std::vector<vision::TextLine> banded;
    for (int top = 0; top < page.rows; top += height)
        for (vision::TextLine& line : readRows(page, cv::Range(top, std::min(page.rows, top + height))))
            banded.push_back(std::move(line));
    std::vector<vision::TextLine> expected = whole;
    const auto byPlace = [](const vision::TextLine& a, const vision::TextLine& b) {
        return a.box.maxY() != b.box.maxY() ? a.box.maxY() > b.box.maxY() : a.box.x < b.box.x;
    };
    std::sort(banded.begin(), banded.end(), byPlace);
    std::sort(expected.begin(), expected.end(), byPlace);
    expectSame(banded, expected);
}

}  // namespace

TEST(TextRecognition, LinesReadInBandsAreThoseOfTheWholePicture) {
    testing_support::TempDir folder;
    const cv::Mat page = renderPage(folder);
    ASSERT_FALSE(page.empty());
    const std::vector<vision::TextLine> whole = readRows(page, cv::Range(0, page.rows));
    ASSERT_GE(whole.size(), 20u);
    // Cuts through lines at odd rows, bands lower than a line and taller.
    for (int height : {13, 37, 90, 301}) {
        SCOPED_TRACE(height);
        expectBandsReadAsTheWhole(page, whole, height);
    }
}

// Lines are read narrowed and, when small, enlarged: what is read must still
// be placed on the line's ink in the picture, across and down.
TEST(TextRecognition, LinesReadAreBoxedOnTheirInk) {
    testing_support::TempDir folder;
    const cv::Mat page = renderPage(folder);
    const double w = page.cols, h = page.rows;
    int lines = 0;
    for (const vision::ScreenLine& line : vision::screenLines(page, cv::Range(0, page.rows))) {
        if (line.cut) continue;
        const cv::Rect& ink = line.box;
        for (const vision::TextLine& read : vision::readLine(vision::screenLineCrop(page, line), false)) {
            SCOPED_TRACE(read.text);
            ++lines;
            EXPECT_NEAR(read.box.x * w, ink.x, 3);
            EXPECT_NEAR((read.box.x + read.box.width) * w, ink.br().x, 3);
            EXPECT_NEAR((1 - read.box.maxY()) * h, ink.y, 3);
            EXPECT_NEAR((1 - read.box.y) * h, ink.br().y, 3);
            for (const vision::Glyph& glyph : read.glyphs) {
                EXPECT_GE(glyph.box.x * w, ink.x - 3);
                EXPECT_LE((glyph.box.x + glyph.box.width) * w, ink.br().x + 3);
            }
        }
    }
    EXPECT_GE(lines, 20);
}

TEST(TextRecognition, TwoThreadsReadAtOnceAsOneDoes) {
    testing_support::TempDir folder;
    const cv::Mat page = renderPage(folder);
    const std::vector<vision::TextLine> alone = vision::readText(page, false);
    std::vector<vision::TextLine> first, second;
    std::thread other([&] { first = vision::readText(page, false); });
    second = vision::readText(page, false);
    other.join();
    expectSame(first, alone);
    expectSame(second, alone);
}

namespace {

struct Shown {
    std::string text;
    int x, baseline;
};

struct Colours {
    std::string paper, ink;
};
const Colours darkTerminal{"#1e1e1e", "#d4d4d4"}, lightEditor{"#ffffff", "#222222"};

// Text on a terminal or an editor in DejaVu Sans Mono, 16 pixels unless told.
cv::Mat renderTerminal(const testing_support::TempDir& folder, const std::vector<Shown>& lines,
                       const Colours& colours = darkTerminal, int pointSize = 16) {
    std::string path = folder / "terminal.png";
    std::vector<std::string> arguments{"-size", "900x260", "xc:" + colours.paper, "-font", "DejaVu-Sans-Mono",
                                       "-pointsize", std::to_string(pointSize), "-fill", colours.ink};
    for (const Shown& line : lines)
        arguments.insert(arguments.end(), {"-annotate", "+" + std::to_string(line.x) + "+" +
                                           std::to_string(line.baseline), line.text});
    arguments.push_back(path);
    testing_support::mustRun("convert", arguments);
    return cv::imread(path, cv::IMREAD_GRAYSCALE);
}

}  // namespace

TEST(TextRecognition, ScreenLinesReadAsWrittenColumnsApartShortTokensToo) {
    testing_support::TempDir folder;
    const std::vector<Shown> shown{
        {"Built-in functions", 20, 30},  {"abs()", 300, 30},   {"aiter()", 460, 30},   {"all()", 620, 30},
        {"class Parser:", 20, 55},       {"bool()", 300, 55},  {"eval()", 460, 55},    {"list()", 620, 55},
        {">>>", 20, 80},                 {"3", 20, 105},       {"[]", 20, 130},
        {"x = [i for i in range(3)]", 20, 155},
        {"    def parse(self, args=None):", 20, 180},
    };
    const cv::Mat page = renderTerminal(folder, shown);
    std::vector<std::string> read;
    for (const vision::TextLine& line : readRows(page, cv::Range(0, page.rows))) read.push_back(line.text);
    std::vector<std::string> want;
    for (const Shown& line : shown) want.push_back(line.text.substr(line.text.find_first_not_of(' ')));
    std::sort(read.begin(), read.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(read, want);
}

namespace {

// What is read of a terminal showing the rows one under the other, top first.
std::vector<std::string> readTerminalRows(const std::vector<std::string>& rows, const Colours& colours = darkTerminal) {
    testing_support::TempDir folder;
    std::vector<Shown> shown;
    for (size_t i = 0; i < rows.size(); ++i) shown.push_back({rows[i], 20, 30 + 25 * int(i)});
    const cv::Mat page = renderTerminal(folder, shown, colours);
    std::vector<std::string> read;
    for (const vision::TextLine& line : readRows(page, cv::Range(0, page.rows))) read.push_back(line.text);
    return read;
}

}  // namespace

TEST(TextRecognition, UnderscoresOfMonospaceNamesAreRead) {
    const std::vector<std::string> rows{"def __init__(self, parser):",       "self._current_section = None",
                                        "MAX_LINE_LENGTH = 80",              "return self.__class__.__name__",
                                        "os.path.join(base_dir, file_name)", "_private"};
    EXPECT_EQ(readTerminalRows(rows), rows);
}

// Code in monospace, where the recogniser puts spaces before parentheses,
// after full stops and hyphens that the pixels do not show; real spaces stay.
TEST(TextRecognition, MonospaceSpacesAreReadWhereThePixelsShowThem) {
    const std::vector<std::string> rows{"max()", "a.b(c)", "max (x)", "print(max(a, b))", "clang-format -i x.c",
                                        "os.path.join(a, b)", "abs(x)"};
    EXPECT_EQ(readTerminalRows(rows, lightEditor), rows);
    EXPECT_EQ(readTerminalRows(rows, darkTerminal), rows);
}

// Leading and doubled underscores of C headers, which the recogniser reads as
// a dash or a full stop.
TEST(TextRecognition, UnderscoresReadAsDashesOrDotsAreRead) {
    const std::vector<std::string> rows{"# ifdef __GNUC__", "typedef __gnuc_va_list va_list;",
                                        "__attribute_malloc__ __attr_dealloc_fclose __wur;", "return total - self.page_size;"};
    EXPECT_EQ(readTerminalRows(rows, darkTerminal), rows);
    EXPECT_EQ(readTerminalRows(rows, lightEditor), rows);
}

TEST(TextRecognition, BulletsAndIconsAreNotReadAsLetters) {
    const std::vector<std::string> read = readTerminalRows({"\u2022 First item of the list", "\u25b6 Play the recording",
                                                            "\u2713 Done with it", ">>> print(x)",
                                                            "3 apples and 2 pears", "# heading of the file"});
    const std::vector<std::string> want{"First item of the list", "Play the recording", "Done with it",
                                        ">>> print(x)",           "3 apples and 2 pears", "# heading of the file"};
    EXPECT_EQ(read, want);
}

// Lists of a web page: square bullets drawn before proportional sidebar
// entries whose words the recogniser reads less surely (underscores,
// parentheses, cut names); disc bullets before list items with a dash between
// words; lines without a bullet keep their short first tokens.
TEST(TextRecognition, BulletsOfWebPageListsAreNotRead) {
    testing_support::TempDir folder;
    const std::string path = folder / "sidebar.png";
    const std::vector<std::string> entries{"prefix_chars", "abs()", "Creating a parser", "fromfile_prefix_ch",
                                           "RawTextHelpFormatt", "exit_on_error", "len()"};
    const std::vector<std::string> items{"allow_abbrev - Allows long options", "epilog - Text to display"};
    const std::vector<std::string> plain{"3 apples and 2 pears", "* ISO C99 Standard", "# heading of the file"};
    std::vector<std::string> arguments{"-size", "420x300", "xc:#f2f2f2", "-font", "DejaVu-Sans", "-pointsize",
                                       "13", "-fill", "#333333"};
    int baseline = 24;
    for (const std::string& entry : entries) {
        const std::string top = std::to_string(baseline - 7), bottom = std::to_string(baseline - 3);
        arguments.insert(arguments.end(), {"-draw", "rectangle 24," + top + " 28," + bottom, "-annotate",
                                           "+40+" + std::to_string(baseline), entry});
        baseline += 22;
    }
    for (const std::string& item : items) {
        const std::string middle = std::to_string(baseline - 5);
        arguments.insert(arguments.end(), {"-draw", "circle 26," + middle + " 28," + middle, "-annotate",
                                           "+40+" + std::to_string(baseline), item});
        baseline += 22;
    }
    for (const std::string& line : plain) {
        arguments.insert(arguments.end(), {"-annotate", "+24+" + std::to_string(baseline), line});
        baseline += 22;
    }
    arguments.push_back(path);
    testing_support::mustRun("convert", arguments);
    const cv::Mat page = cv::imread(path, cv::IMREAD_GRAYSCALE);
    std::vector<std::string> read;
    for (const vision::TextLine& line : readRows(page, cv::Range(0, page.rows))) read.push_back(line.text);
    std::vector<std::string> want = entries;
    want.insert(want.end(), items.begin(), items.end());
    want.insert(want.end(), plain.begin(), plain.end());
    EXPECT_EQ(read, want);
}

// An index of functions headed by bold capitals, each alone in its cell, and a
// table's counts (`I:` before digits, which the recogniser reads as a one).
TEST(TextRecognition, LoneCapitalsAndCapitalsBeforeDigitsAreRead) {
    testing_support::TempDir folder;
    const std::string path = folder / "index.png";
    const std::vector<std::string> capitals{"A", "C", "O", "P", "S", "V", "W", "Z"};
    const std::vector<std::string> counts{"V:3, I:18", "V:11, I:14", "I:853"};
    std::vector<std::string> arguments{"-size", "700x140", "xc:white", "-fill", "#222222", "-pointsize", "13",
                                       "-font", "DejaVu-Sans-Bold"};
    for (size_t i = 0; i < capitals.size(); ++i)
        arguments.insert(arguments.end(), {"-annotate", "+" + std::to_string(20 + 80 * i) + "+30", capitals[i]});
    arguments.insert(arguments.end(), {"-font", "DejaVu-Sans"});
    for (size_t i = 0; i < counts.size(); ++i)
        arguments.insert(arguments.end(), {"-annotate", "+" + std::to_string(20 + 160 * i) + "+90", counts[i]});
    arguments.push_back(path);
    testing_support::mustRun("convert", arguments);
    const cv::Mat page = cv::imread(path, cv::IMREAD_GRAYSCALE);
    std::vector<std::string> read;
    for (const vision::ScreenLine& line : vision::screenLines(page, cv::Range(0, page.rows)))
        for (const vision::TextLine& text : vision::readScreenLine(page, line)) read.push_back(text.text);
    std::vector<std::string> want = capitals;
    want.insert(want.end(), counts.begin(), counts.end());
    EXPECT_EQ(read, want);
}

// The prompts of an interactive session in a web page's code block: a run of
// full stops is read as such, not as letters.
TEST(TextRecognition, PromptDotsOfACodeBlockAreRead) {
    testing_support::TempDir folder;
    const std::vector<Shown> shown{{">>> class Shape:", 20, 30},
                                   {"...     def __dir__(self):", 20, 50},
                                   {"...         return ['area', 'perimeter']", 20, 70},
                                   {"...", 20, 90}};
    const cv::Mat page = renderTerminal(folder, shown, {"#eeffcc", "#333333"}, 13);
    std::vector<std::string> read;
    for (const vision::TextLine& line : readRows(page, cv::Range(0, page.rows))) read.push_back(line.text);
    std::vector<std::string> want{">>> class Shape:", "...", "def __dir__(self):", "...",
                                  "return ['area', 'perimeter']", "..."};
    std::sort(read.begin(), read.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(read, want);
}

namespace {

// A table of `cells[row][column]` in 15-pixel DejaVu Sans, rows 27 pixels
// apart. Framed: each cell framed apart on a dark page, the frame's right and
// bottom edges light and its top and left dark; else a light page whose
// columns are ruled in a grey fainter than text.
cv::Mat renderTable(const testing_support::TempDir& folder, const std::vector<std::vector<std::string>>& cells,
                    const std::vector<int>& widths, bool framed) {
    const std::string path = folder / "table.png";
    std::vector<std::string> arguments{"-size", "700x200", framed ? "xc:#1b1b1b" : "xc:white",
                                       "-font", "DejaVu-Sans", "-pointsize", "15"};
    const auto rectangle = [&](const std::string& colour, int x0, int y0, int x1, int y1) {
        arguments.insert(arguments.end(), {"-fill", colour, "-draw", "rectangle " + std::to_string(x0) + "," +
                                                                     std::to_string(y0) + " " + std::to_string(x1) +
                                                                     "," + std::to_string(y1)});
    };
    const int rows = int(cells.size());
    for (int r = 0; r < rows; ++r)
        for (size_t c = 0, x = 20; c < widths.size(); x += size_t(widths[c++] + 2)) {
            const int left = int(x), top = 20 + 27 * r, right = left + widths[c] - 1, bottom = top + 24;
            if (framed) {
                rectangle("#000000", left, top, right, top);
                rectangle("#000000", left, top, left, bottom);
                rectangle("#b0b0b0", right, top, right, bottom);
                rectangle("#b0b0b0", left, bottom, right, bottom);
            } else if (r == 0 && c > 0) {
                rectangle("#dddddd", left - 1, 10, left - 1, 30 + 27 * rows);
            }
            arguments.insert(arguments.end(), {"-fill", framed ? "#a9c4f0" : "#0a5a9a", "-annotate",
                                               "+" + std::to_string(left + 5) + "+" + std::to_string(top + 18),
                                               cells[size_t(r)][c]});
        }
    arguments.push_back(path);
    testing_support::mustRun("convert", arguments);
    return cv::imread(path, cv::IMREAD_GRAYSCALE);
}

}  // namespace

TEST(TextRecognition, TableCellsReadApartWithoutTheirRules) {
    const std::vector<std::vector<std::string>> packages{{"name", "size", "description"},
                                                         {"sudo", "5990", "A program to allow limited root privileges"},
                                                         {"vim", "3570", "Unix text editor Vi improved"},
                                                         {"emacs", "33819", "GNU project Emacs, the extensible editor"},
                                                         {"w3m", "2828", "Text-mode browsers"}};
    const std::vector<std::vector<std::string>> names{{"abs", "enumerate", "len", "range"},
                                                      {"aiter", "eval", "list", "repr"},
                                                      {"all", "exec", "locals", "round"},
                                                      {"any", "filter", "map", "set"}};
    for (const auto& [cells, widths, framed] :
         {std::tuple{packages, std::vector<int>{70, 60, 360}, true},
          std::tuple{names, std::vector<int>{64, 94, 69, 70}, false}}) {
        SCOPED_TRACE(framed ? "framed cells" : "faint rules");
        testing_support::TempDir folder;
        const cv::Mat page = renderTable(folder, cells, widths, framed);
        const std::vector<vision::TextLine> whole = readRows(page, cv::Range(0, page.rows));
        std::vector<std::string> read, want;
        for (const vision::TextLine& line : whole) read.push_back(line.text);
        for (const std::vector<std::string>& row : cells) want.insert(want.end(), row.begin(), row.end());
        std::sort(read.begin(), read.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(read, want);
        // Bands through the rows read as the whole picture does.
        expectBandsReadAsTheWhole(page, whole, 17);
    }
}

// A `dpkg -l` version column as a screen recording shows it: light grey
// monospace on black, scaled by half again and compressed. The recogniser
// reads most of these grey lines as words (`3.1.1-1` as `Sbedod`, `2.6.1` as
// `Zick`) with next to no confidence, and reads them right once their ink is
// black.
TEST(TextRecognition, DoubtfulLinesOfGreyInkAreReadAgainInBlack) {
    testing_support::TempDir folder;
    const std::vector<std::string> versions{"1.2.5.1-2", "3.6.1",   "1.8.2-1", "3.1.1-1", "3.25.1-1",
                                            "1.31-1.2",  "2.6.1",   "1.21.22", "2.2-5",   "0.21-12"};
    const std::string path = folder / "versions.jpg";
    std::vector<std::string> arguments{"-size", "300x260", "xc:#101010", "-font", "DejaVu-Sans-Mono",
                                       "-pointsize", "16", "-fill", "#cccccc"};
    for (size_t i = 0; i < versions.size(); ++i)
        arguments.insert(arguments.end(), {"-annotate", "+20+" + std::to_string(20 + 24 * i), versions[i]});
    arguments.insert(arguments.end(), {"-resize", "150%", "-quality", "40", path});
    testing_support::mustRun("convert", arguments);
    const cv::Mat page = cv::imread(path, cv::IMREAD_GRAYSCALE);
    std::vector<std::string> read;
    for (const vision::ScreenLine& line : vision::screenLines(page, cv::Range(0, page.rows)))
        for (const vision::TextLine& text : vision::readScreenLine(page, line)) read.push_back(text.text);
    ASSERT_EQ(read.size(), versions.size()) << ::testing::PrintToString(read);
    size_t right = 0;
    for (size_t i = 0; i < read.size(); ++i) right += read[i] == versions[i];
    // Read as they are drawn, two of the ten come out right.
    EXPECT_GE(right, 6u) << ::testing::PrintToString(read);
}
