#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/vision/engine.h"
#include "platform/vision/screen_lines.h"

// Monospace screen text (terminals, editors) repeats the same few glyphs on a
// fixed grid of cells. Glyphs the recogniser has read confidently on such a
// grid are remembered, and a new line whose every cell matches one
// remembered glyph clearly is read from them, at a small part of the cost of
// recognising it. Anything else (proportional text, a glyph never seen, a
// doubtful cell) is left to the recogniser.
namespace vision {

// A screen line's ink: 0 where the line's background is, rising with the
// difference from it, in the line's box with a margin. Either polarity.
struct ScreenInk {
    cv::Mat ink;         // CV_32FC1
    cv::Point origin;    // of `ink` in the picture
    cv::Rect box;        // the line's ink, pixels of the picture
    cv::Size picture;
};
ScreenInk screenInkOf(const cv::Mat& uprightGrey, const ScreenLine& line);

// Not safe to change from several threads at once; a const memory can be
// read from any number of threads.
class GlyphMemory {
public:
    // Remembers the glyphs of a line the recogniser read from `ink`, when the
    // read is confident, its glyphs stand on a regular pitch and every cell
    // of that pitch holds ink exactly where the read has a glyph. Each cell
    // votes for what its look reads; a look reads as a text only while most
    // of its votes agree, so a recogniser that reads one glyph two ways
    // leaves it to be recognised.
    void learn(const ScreenInk& ink, const TextLine& read);

    // The line as read from remembered glyphs, boxes normalised to the
    // picture (origin at the lower left); none unless every cell is blank or
    // matches one glyph clearly.
    std::optional<TextLine> read(const ScreenInk& ink) const;

    // Sets each character of a read that has a glyph of its own to the one
    // the looks within compression noise of its cell were read as clearly
    // more often; the glyphs' byte ranges follow the text. The recogniser
    // picks a character from its neighbours as much as from its pixels
    // (`Lrwx` at the start of a row, `lib` within one; `girl.2` on one frame,
    // `gir1.2` on the next); the memory has seen the glyph among many
    // neighbours and frames.
    void settle(const ScreenInk& ink, TextLine& read) const;

    // Looks remembered, over all fonts.
    size_t glyphCount() const;

private:
    static constexpr int blockRows = 4, blockColumns = 2;
    struct Look {
        explicit Look(const cv::Mat& normalised);
        cv::Mat cell;  // CV_8UC1, 255 for its strongest ink
        float ink;     // the sum of the cell
        std::array<float, blockRows * blockColumns> blocks{};  // sums of the cell's blocks, row by row
    };
    // One look of a glyph, with what the reads it was seen in read it as.
    struct Glyph {
        Look look;
        std::vector<std::pair<std::string, int>> votes;
        // The text most votes gave, when they are clearly most; else none.
        const std::string* text() const;
    };
    struct Font {
        // Cells start at phase + k × pitch, pixels of the picture; cell 0 is
        // the first of the line the font was first seen in.
        double pitch = 0, phase = 0;
        double measured = 0;          // cells the pitch has been measured over
        int ascent = 0, descent = 0;  // rows of a cell above and below the baseline
        std::vector<Glyph> glyphs;
    };
    struct Grid {
        double pitch, phase;
        int top, height;  // rows of the cells, pixels of the picture
    };
    struct Cell {
        cv::Mat look;  // normalised to its strongest ink; empty when blank
    };
    struct Match {
        const Glyph* glyph = nullptr;       // the nearest
        const std::string* text = nullptr;  // what it reads
        float best = 1e9f, second = 1e9f;   // distances of the nearest look and of the nearest reading otherwise
    };
    // The pitch and the start of cell 0 that put the least ink on the
    // boundaries of cells 0 to `cells`, near the given ones.
    static void refine(const ScreenInk& ink, int cells, double& pitch, double& start);
    static Cell cellAt(const ScreenInk& ink, const Grid& grid, int k);
    static float distance(const Look& a, const Look& b);
    static float leastDistance(const Look& a, const Look& b);
    static Match nearest(const Font& font, const Look& look);
    // nearest(font, look).best alone, found with fewer distances.
    static float nearestDistance(const Font& font, const Look& look);
    // The font's grid moved (by up to `rows` down, `across` pixels across in
    // half pixels) to where the first cells of the line match best.
    static Grid aligned(const Font& font, const ScreenInk& ink, int baseline, int first, int last, int rows,
                        double across);

    std::vector<Font> fonts_;
};

}  // namespace vision
