// The text mode end to end: screen recordings drawn by ffmpeg, read by the
// built vantry-matte with the real recogniser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "platform/media/asset.h"
#include "platform/media/frame_reader.h"
#include "platform/media/movie_writer.h"

#include "tests/support/run.h"
#include "tests/support/screen_recording.h"
#include "tests/support/temp_dir.h"

using namespace screen_recording;
using testing_support::lines;
using testing_support::Outcome;
using testing_support::run;
using testing_support::TempDir;
using testing_support::tool;

namespace {

constexpr int width = 640, height = 360, size = 20, pitch = 30;

// 24 frames a second puts every third frame on a look time exactly.
Scene screen(double seconds, const std::string& background = "0xf8f8f8") {
    Scene scene;
    scene.width = width;
    scene.height = height;
    scene.fps = 24;
    scene.seconds = seconds;
    scene.background = background;
    return scene;
}

// Places each string on its own row, 30 pixels below the one before. The scroll is an expression
// in t taken away from the baseline, so a growing value moves the text up; the brackets keep it
// whole under the minus sign. With top 40 and scroll "0" the third row gets the baseline 100-(0).
void addLines(Scene& scene, const std::vector<std::string>& text, int top, const std::string& scroll = "0",
              const std::string& colour = "0x202020", const std::string& enable = "") {
    for (size_t i = 0; i < text.size(); ++i)
        scene.add(Text{.text = text[i],
                                   .x = "16",
                                   .baseline = std::to_string(top + int(i) * pitch) + "-(" + scroll + ")",
                                   .size = size,
                                   .colour = colour,
                                   .mono = true,
                                   .enable = enable});
}

struct Look {
    double time;
    bool read;
    nlohmann::json lines;  // of a read
};

// Keeps the raw output lines, for tests that check them exactly, beside the looks parsed from
// them. Looks come every 0.125 s from 0, so looks[k] is the one at k * 0.125 s. A look that wasn't
// a read has null for its lines.
struct TextRun {
    Outcome outcome;
    std::vector<Look> looks;
    std::vector<std::string> out;
};

TextRun readText(const std::string& path) {
    TextRun result;
    result.outcome = run(tool("vantry-matte"), {"text", path});
    result.out = lines(result.outcome.out);
    for (const std::string& line : result.out) {
        if (line.rfind("read ", 0) == 0) {
            // Searching from 5 skips the prefix. In "read 1.250 [...]" the next space is at 10, so
            // the time is the 5 characters from 5 and the JSON starts at 11.
            size_t space = line.find(' ', 5);
            result.looks.push_back({std::stod(line.substr(5, space - 5)), true, nlohmann::json::parse(line.substr(space + 1))});
        } else if (line.rfind("same ", 0) == 0) {
            result.looks.push_back({std::stod(line.substr(5)), false, {}});
        }
    }
    return result;
}

// Tests compare these for equality: a multiple of 0.125 has at most three decimals and an exact
// binary value, so the printed time parses back without error.
std::vector<double> readTimes(const TextRun& text) {
    std::vector<double> times;
    for (const Look& look : text.looks)
        if (look.read) times.push_back(look.time);
    return times;
}

std::string lowered(std::string text) {
    // The cast matters for bytes above 127, which as a negative char would be undefined for
    // tolower.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The rows of text of a read: records at the same height joined left to
// right (the recogniser may split a row at a wide gap), lower case.
std::vector<std::string> rowsOf(const nlohmann::json& read) {
    std::vector<std::pair<std::vector<double>, std::string>> records;
    for (const auto& line : read) records.push_back({line["b"].get<std::vector<double>>(), line["text"]});
    // Tops within 0.02 of each other, 7.2 pixels of 360, count as one height and sort by left
    // edge. Rows of a page are 30 pixels or 0.083 apart, so small differences between boxes don't
    // mix them.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return std::abs(a.first[1] - b.first[1]) > 0.02 ? a.first[1] < b.first[1] : a.first[0] < b.first[0];
    });
    std::vector<std::string> rows;
    double top = -1;
    for (const auto& [box, text] : records) {
        // The height compared is that of the row's first record and isn't moved by later ones, so
        // a run of slightly lower boxes can't drag the row down into the next.
        if (rows.empty() || std::abs(box[1] - top) > 0.02) {
            rows.emplace_back();
            top = box[1];
        } else {
            rows.back() += ' ';
        }
        rows.back() += lowered(text);
    }
    return rows;
}

// The share of the lines drawn that a read found word for word in a row.
double linesFound(const nlohmann::json& read, const std::vector<std::string>& drawn) {
    std::vector<std::string> rows = rowsOf(read);
    int found = 0;
    // A drawn line counts when it lies whole inside a row, so other text at the same height does
    // no harm, but one misread letter loses the line. A threshold of 0.75 leaves room for this: of
    // 8 lines, 6 must match.
    for (const std::string& line : drawn)
        found += std::any_of(rows.begin(), rows.end(),
                             [&](const std::string& row) { return row.find(lowered(line)) != std::string::npos; });
    return drawn.empty() ? 0 : double(found) / double(drawn.size());
}

}  // namespace

TEST(TextMode, AStillScreenIsReadOnceThenOnlyLookedAt) {
    TempDir dir;
    Scene scene = screen(3);
    std::vector<std::string> page = prose(8, 6, 1);
    addLines(scene, page, 40);
    render(scene, dir / "still.mp4");

    TextRun text = readText(dir / "still.mp4");
    ASSERT_EQ(text.outcome.status, 0) << text.outcome.err;
    EXPECT_EQ(text.outcome.err, "");
    // The whole output in order. The empty string holds the place of the read at 0, whose JSON
    // isn't known beforehand and is checked by its start alone.
    std::vector<std::string> expected{"length 3.000", "", "progress 0.000"};
    // Looks 1 to 23 each give a same line and a progress line, the latter as a share of the 3 s;
    // for k = 1 these are "same 0.125" and "progress 0.042".
    for (int k = 1; k < 24; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "same %.3f", k * 0.125);
        expected.push_back(line);
        std::snprintf(line, sizeof line, "progress %.3f", k * 0.125 / 3);
        expected.push_back(line);
    }
    expected.insert(expected.end(), {"progress 1.000", "done -"});
    ASSERT_EQ(text.out.size(), expected.size());
    EXPECT_EQ(text.out[1].rfind("read 0.000 [", 0), 0u);
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i == 1) continue;
        EXPECT_EQ(text.out[i], expected[i]) << i;
    }

    // The words drawn, with boxes from the top left around where they were drawn.
    nlohmann::json read = text.looks[0].lines;
    EXPECT_GE(linesFound(read, page), 0.75) << read.dump();
    ASSERT_FALSE(read.empty());
    const nlohmann::json& first = read[0];
    std::vector<double> box = first["b"];
    // The baseline is at 40 and letters rise about 15 pixels above it, so the top should be near
    // 25 / 360 = 0.069; 0.03 allows 10.8 pixels either way.
    EXPECT_NEAR(box[1], (40 - 15) / double(height), 0.03);
    EXPECT_NEAR(box[0], 16 / double(width), 0.02);
    ASSERT_FALSE(first["words"].empty());
    size_t end = first["words"][0]["end"];
    EXPECT_EQ(first["text"].get<std::string>().substr(0, end), page[0].substr(0, page[0].find(' ')));
}

TEST(TextMode, ABlinkingCursorIsReadAtMostOnceASecond) {
    TempDir dir;
    Scene scene = screen(5);
    addLines(scene, prose(6, 6, 2), 40);
    // On during the first half of each second. At 1.0 the cursor is back as it was when read at 0,
    // so though a second has passed nothing differs; at 1.5 it is off and a read is due.
    scene.add(Box{.x = 200, .y = 198, .width = 10, .height = 24, .colour = "0x202020",
                              .enable = "lt(mod(t,1),0.5)"});
    render(scene, dir / "cursor.mp4");

    TextRun text = readText(dir / "cursor.mp4");
    ASSERT_EQ(text.outcome.status, 0) << text.outcome.err;
    // On at 0 and read; off from 0.5 but read only a second after; on again
    // from 2.0, read at 3.0; off from 3.5, read at 4.5.
    EXPECT_EQ(readTimes(text), (std::vector<double>{0, 1.5, 3.0, 4.5}));
}

TEST(TextMode, ANewWindowIsReadAtOnce) {
    TempDir dir;
    Scene scene = screen(2.5);
    addLines(scene, prose(8, 6, 3), 40);
    const std::string shown = "gte(t,1.25)";
    // The grey box is 2 pixels larger on each side than the white one drawn over it, which leaves
    // a thin frame. 1.25 s is look 10, so the window appears exactly on a look.
    scene.add(Box{.x = 120, .y = 100, .width = 400, .height = 150, .colour = "0x505050", .enable = shown});
    scene.add(Box{.x = 122, .y = 102, .width = 396, .height = 146, .colour = "0xffffff", .enable = shown});
    std::vector<std::string> window{"Save changes", "before closing"};
    for (size_t i = 0; i < window.size(); ++i)
        scene.add(Text{.text = window[i], .x = "150", .baseline = std::to_string(150 + 40 * int(i)),
                                   .size = 24, .colour = "0x000000", .mono = false, .enable = shown});
    render(scene, dir / "window.mp4");

    TextRun text = readText(dir / "window.mp4");
    ASSERT_EQ(text.outcome.status, 0) << text.outcome.err;
    // Read as soon as it shows; later only the encoder's settling of the
    // picture, a second apart at the earliest.
    std::vector<double> reads = readTimes(text);
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads[0], 0);
    // The read at 0 is more than a second old here, so the limit of one read a second doesn't hold
    // this one back.
    EXPECT_EQ(reads[1], 1.25);
    for (size_t i = 2; i < reads.size(); ++i) EXPECT_GE(reads[i] - reads[i - 1], 0.999999);
    EXPECT_EQ(linesFound(text.looks[10].lines, window), 1.0) << text.looks[10].lines.dump();
}

TEST(TextMode, AScrollIsReadOnEveryLookWhileItMoves) {
    TempDir dir;
    Scene scene = screen(4);
    std::vector<std::string> document = prose(30, 6, 4);
    // 80 pixels a second from 1 s to 3 s: 10 pixels a look.
    addLines(scene, document, 40, "80*clip(t-1,0,2)");
    render(scene, dir / "scroll.mp4");

    TextRun text = readText(dir / "scroll.mp4");
    ASSERT_EQ(text.outcome.status, 0) << text.outcome.err;
    std::vector<double> expected{0};
    // At 1.0, look 8, the scroll is still 0, so the first changed look is 9. Look 24, at 3.0, is
    // 10 pixels on from look 23 and is the last to differ.
    for (int k = 9; k <= 24; ++k) expected.push_back(k * 0.125);
    EXPECT_EQ(readTimes(text), expected);
    // The last read shows the lines scrolled into view, not those scrolled away.
    const nlohmann::json& last = text.looks[24].lines;
    std::vector<std::string> visible(document.begin() + 6, document.begin() + 16);
    EXPECT_GE(linesFound(last, visible), 0.75) << last.dump();
    std::vector<std::string> gone(document.begin(), document.begin() + 5);
    EXPECT_EQ(linesFound(last, gone), 0) << last.dump();
}

TEST(TextMode, DarkModeTextIsRead) {
    TempDir dir;
    Scene scene = screen(1, "0x1e1e1e");
    std::vector<std::string> code = prose(7, 5, 5);
    addLines(scene, code, 40, "0", "0xd4d4d4");
    render(scene, dir / "dark.mp4");

    TextRun text = readText(dir / "dark.mp4");
    ASSERT_EQ(text.outcome.status, 0) << text.outcome.err;
    ASSERT_FALSE(text.looks.empty());
    EXPECT_GE(linesFound(text.looks[0].lines, code), 0.75) << text.looks[0].lines.dump();
}

TEST(TextMode, AVideoStoredSidewaysIsReadUpright) {
    TempDir dir;
    Scene scene = screen(1);
    std::vector<std::string> page = prose(6, 5, 6);
    addLines(scene, page, 40);
    render(scene, dir / "upright.mp4");
    {
        // Stored turned a quarter anticlockwise, shown a quarter clockwise.
        media::Asset upright(dir / "upright.mp4");
        media::FrameReader frames(upright, media::PixelFormat::bgra);
        // The stored frame is 360 wide and 640 high. Upright pixel (0, 0) is stored at (0, 639);
        // the matrix takes (x, y) to (-y, x), which gives (-639, 0), so the picture is upright
        // again but for a shift.
        media::MovieWriter sideways(dir / "sideways.mov", height, width, {0, 1, -1, 0, 0, 0}, 24);
        while (std::optional<double> time = frames.next()) {
            cv::rotate(frames.pixels().bgra, sideways.canvas(), cv::ROTATE_90_COUNTERCLOCKWISE);
            sideways.append(*time);
        }
        sideways.finish();
    }
    TextRun text = readText(dir / "sideways.mov");
    ASSERT_EQ(text.outcome.status, 0) << text.outcome.err;
    ASSERT_FALSE(text.looks.empty());
    EXPECT_GE(linesFound(text.looks[0].lines, page), 0.75) << text.looks[0].lines.dump();
}

// These failures give status 1 and a single line on stderr. Input with no video to open prints
// nothing on stdout, while a file that breaks later keeps the lines already printed.
TEST(TextMode, BadInput) {
    TempDir dir;
    testing_support::mustRun("ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                        "sine=frequency=440:duration=2", "-c:a", "aac", dir / "audio.m4a"});
    Outcome audio = run(tool("vantry-matte"), {"text", dir / "audio.m4a"});
    EXPECT_EQ(audio.status, 1);
    EXPECT_EQ(audio.err, "no video in the file\n");
    EXPECT_EQ(audio.out, "");

    Outcome missing = run(tool("vantry-matte"), {"text", dir / "missing.mp4"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "No such file or directory\n");
    EXPECT_EQ(missing.out, "");

    // A video cut off part-way: what was read stands, then the decoder's error.
    testing_support::mustRun("ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                        "testsrc2=s=320x240:r=24:d=4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                        "-movflags", "+faststart", dir / "whole.mp4"});
    // The faststart flag puts the index ahead of the picture data, so the first two fifths still
    // open and give the full length of 4.000; with the index at the end, the cut would have
    // removed it.
    std::string bytes = testing_support::readFile(dir / "whole.mp4");
    testing_support::writeFile(dir / "cut.mp4", bytes.substr(0, bytes.size() * 2 / 5));
    TextRun cut = readText(dir / "cut.mp4");
    EXPECT_EQ(cut.outcome.status, 1);
    EXPECT_FALSE(cut.outcome.err.empty());
    EXPECT_EQ(std::count(cut.outcome.err.begin(), cut.outcome.err.end(), '\n'), 1);
    ASSERT_FALSE(cut.out.empty());
    EXPECT_EQ(cut.out[0], "length 4.000");
    EXPECT_FALSE(cut.looks.empty());
    EXPECT_NE(cut.out.back(), "done -");
}
