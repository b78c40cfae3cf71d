#include "platform/vision/glyph_memory.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/cell_grid.h"
#include "platform/vision/grey_median.h"

namespace vision {

namespace {

// Weaker ink than this (grey levels from the background) is compression
// noise: a cell whose strongest ink is weaker is blank.
constexpr float faintest = 48;
// A line teaches only when the recogniser is at least this sure of it.
constexpr float learningConfidence = 0.7f;
// Glyph centres may stray this share of a cell from a regular pitch: the
// recogniser places its glyph boxes roughly.
constexpr double pitchSlack = 0.3;
// Lines of one font: the recogniser's glyph boxes give their pitches to
// about this share.
constexpr double samePitch = 0.006;
// Only a line this many cells long tells a new font's pitch closely enough.
constexpr int foundingCells = 24;
// The recogniser's pitch is refined from the ink within this many pixels.
constexpr double pitchSearch = 0.2;
// A cell reads as a remembered look at most this far from it (distance) ...
constexpr float matching = 0.25f;
// ... when every look that reads otherwise is this many times as far, and
// this much farther: H.264 leaves 0.02 to 0.06 between looks of one glyph,
// and `n` and `h` are 0.1 apart.
constexpr float clearRatio = 2.0f, clearMargin = 0.04f;
// A cell this far from every remembered look is remembered as a look of its
// own (renderers place glyphs at sub-pixel phases); a nearer one is a vote
// for what its look reads.
constexpr float newLook = 0.06f;
constexpr size_t mostGlyphs = 1024;
// A look reads as the text this share of its votes gave it; when none has
// as many, the recogniser itself is unsure of it.
constexpr double clearVotes = 0.8;
// Looks this near are one glyph as far as compression noise can tell.
constexpr float sameGlyph = 0.08f;
// A glyph reads as another character where looks of it were read that way
// this many times as often.
constexpr int clearMajority = 2;
// A screen shows few fonts; the memory stays small.
constexpr size_t mostFonts = 4;
// A line's cells are placed on the font's grid by the first few that hold
// ink. A line that teaches may lie up to two rows and a pixel across off
// the grid its glyph boxes give; a line read lies on the font's columns, its
// baseline found to a row.
constexpr int alignCells = 6;
struct Slack {
    int rows;
    double across;
};
constexpr Slack teaching{2, 1.0}, reading{1, 0.0};

int floorDiv(double x, double pitch) { return int(std::floor(x / pitch)); }

// One UTF-8 character: a lead byte and its continuation bytes.
bool oneCharacter(const std::string& text) {
    if (text.empty()) return false;
    for (size_t i = 1; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return false;
    return (static_cast<unsigned char>(text[0]) & 0xC0) != 0x80;
}

// The last row of the line's body: below it only descenders have ink.
int baselineOf(const ScreenInk& ink) {
    const cv::Rect box = ink.box - ink.origin;
    std::vector<int> rows(size_t(box.height), 0);
    int most = 0;
    for (int r = 0; r < box.height; ++r) {
        const float* row = ink.ink.ptr<float>(box.y + r) + box.x;
        for (int c = 0; c < box.width; ++c) rows[size_t(r)] += row[c] > 2 * faintest;
        most = std::max(most, rows[size_t(r)]);
    }
    int last = box.height - 1;
    while (last > 0 && rows[size_t(last)] * 10 < most * 3) --last;
    return ink.box.y + last;
}

}  // namespace

GlyphMemory::Cell GlyphMemory::cellAt(const ScreenInk& ink, const Grid& grid, int k) {
    const int width = std::max(3, int(std::lround(grid.pitch)));
    const double left = grid.phase + k * grid.pitch - ink.origin.x;
    const cv::Point2f centre(float(left + (width - 1) / 2.0), float(grid.top - ink.origin.y + (grid.height - 1) / 2.0));
    Cell cell;
    cv::getRectSubPix(ink.ink, cv::Size(width, grid.height), centre, cell.look, CV_32F);
    double strongest = 0, inner = 0;
    cv::minMaxLoc(cell.look, nullptr, &strongest);
    // Wide glyphs (w, m) spill a column into the cells beside them: a cell
    // with ink at its edges alone is blank.
    cv::minMaxLoc(cell.look.colRange(1, width - 1), nullptr, &inner);
    if (inner < faintest) cell.look.release();
    else cell.look /= strongest;
    return cell;
}

GlyphMemory::Look::Look(const cv::Mat& normalised) {
    normalised.convertTo(cell, CV_8U, 255.0);
    ink = float(cv::sum(cell)[0]);
    for (int r = 0; r < cell.rows; ++r)
        for (int c = 0; c < cell.cols; ++c)
            blocks[size_t(r * blockRows / cell.rows * blockColumns + c * blockColumns / cell.cols)] += cell.at<uchar>(r, c);
}

// The ink of the blocks the cells do not share: never more than the
// distance, and far cheaper.
float GlyphMemory::leastDistance(const Look& a, const Look& b) {
    float apart = 0;
    for (size_t i = 0; i < a.blocks.size(); ++i) apart += std::abs(a.blocks[i] - b.blocks[i]);
    return apart / std::max(a.ink + b.ink, 1.0f);
}

// The ink two cells do not share, against all their ink: 0 for the same
// glyph, 1 for glyphs that do not overlap.
float GlyphMemory::distance(const Look& a, const Look& b) {
    const uchar* p = a.cell.ptr<uchar>();
    const uchar* q = b.cell.ptr<uchar>();
    const size_t n = a.cell.total();
    unsigned apart = 0;
    size_t i = 0;
    // Called for every remembered look that may be near, so 16 pixels at a time.
#if CV_SIMD128
    for (; i + cv::v_uint8x16::nlanes <= n; i += cv::v_uint8x16::nlanes)
        apart += cv::v_reduce_sad(cv::v_load(p + i), cv::v_load(q + i));
#endif
    for (; i < n; ++i) apart += unsigned(std::abs(int(p[i]) - int(q[i])));
    return float(apart) / std::max(a.ink + b.ink, 1.0f);
}

namespace {

struct Placed {
    size_t start, end;  // of the glyph's text
    double centre;      // pixels of the picture
    int cell;           // counted from the first glyph's
};

struct Placement {
    std::vector<Placed> glyphs;
    double pitch, start;  // the start of cell 0, pixels of the picture
};

// Where the glyphs of a read stand on a regular pitch; none unless every
// character but spaces has a glyph of its own and the glyphs' centres lie on
// one pitch, each as many cells on from the one before as the text says.
std::optional<Placement> placementOf(const TextLine& read, double pictureWidth) {
    // The glyphs, one a character, covering every character but spaces.
    std::vector<Placed> placed;
    size_t covered = 0;
    for (const vision::Glyph& glyph : read.glyphs) {
        if (glyph.start < covered || glyph.end <= glyph.start) return std::nullopt;
        for (size_t i = covered; i < glyph.start; ++i)
            if (read.text[i] != ' ') return std::nullopt;
        covered = glyph.end;
        placed.push_back({glyph.start, glyph.end, (glyph.box.x + glyph.box.width / 2) * pictureWidth, 0});
    }
    for (size_t i = covered; i < read.text.size(); ++i)
        if (read.text[i] != ' ') return std::nullopt;
    std::vector<double> steps;
    for (size_t i = 1; i < placed.size(); ++i)
        if (placed[i].start == placed[i - 1].end) steps.push_back(placed[i].centre - placed[i - 1].centre);
    if (steps.size() < 4) return std::nullopt;
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    const double pitch = steps[steps.size() / 2];
    if (pitch < 3) return std::nullopt;
    for (size_t i = 1; i < placed.size(); ++i) {
        const int step = int(std::lround((placed[i].centre - placed[i - 1].centre) / pitch));
        const bool adjacent = placed[i].start == placed[i - 1].end;
        if (adjacent ? step != 1 : step < 2) return std::nullopt;
        placed[i].cell = placed[i - 1].cell + step;
    }
    std::vector<CellCentre> centres;
    for (const Placed& p : placed) centres.push_back({p.cell, p.centre});
    const std::optional<CellGrid> grid = gridThrough(centres, pitchSlack);
    if (!grid) return std::nullopt;
    return Placement{std::move(placed), grid->pitch, grid->first - grid->pitch / 2};
}

}  // namespace

ScreenInk screenInkOf(const cv::Mat& uprightGrey, const ScreenLine& line) {
    const int across = std::max(8, line.box.height), down = std::max(4, line.box.height / 2);
    const cv::Rect room =
        cv::Rect(line.box.x - across, line.box.y - down, line.box.width + 2 * across, line.box.height + 2 * down) &
        cv::Rect(cv::Point(), uprightGrey.size());
    const int background = greyMedian(uprightGrey(room)).value_or(0);
    ScreenInk ink{{}, room.tl(), line.box, uprightGrey.size()};
    cv::Mat difference;
    cv::absdiff(uprightGrey(room), cv::Scalar(background), difference);
    difference.convertTo(ink.ink, CV_32F);
    return ink;
}

void GlyphMemory::learn(const ScreenInk& ink, const TextLine& read) {
    if (read.confidence < learningConfidence || read.text.empty()) return;
    std::optional<Placement> placement = placementOf(read, ink.picture.width);
    if (!placement) return;
    const std::vector<Placed>& placed = placement->glyphs;
    double pitch = placement->pitch;
    double start = placement->start;
    refine(ink, placed.back().cell, pitch, start);
    const int span = placed.back().cell;
    // A font whose grid puts this line's first and last cells where they are.
    Font* font = nullptr;
    int shift = 0;  // cell 0's index on the font's grid
    for (Font& f : fonts_) {
        const int at = int(std::lround((start - f.phase) / f.pitch));
        if (std::abs(pitch - f.pitch) <= samePitch * f.pitch) font = &f, shift = at;
    }
    const int baseline = baselineOf(ink);
    if (!font) {
        if (fonts_.size() >= mostFonts || span < foundingCells) return;
        shift = 0;
        Font made{pitch, start, 0, baseline - ink.box.y + 2, 0, {}};
        made.descent = std::max(ink.box.br().y - baseline, int(std::lround(0.3 * made.ascent)) + 1);
        fonts_.push_back(made);
        font = &fonts_.back();
    }
    const Grid grid = aligned(*font, ink, baseline, placed.front().cell + shift, placed.back().cell + shift,
                              teaching.rows, teaching.across);
    if (ink.box.y < grid.top || ink.box.br().y > grid.top + grid.height) return;
    // Every cell of the line: ink exactly where the read has a glyph.
    std::vector<Cell> cells;
    const int first = placed.front().cell + shift, last = placed.back().cell + shift;
    size_t next = 0;
    for (int k = first; k <= last; ++k) {
        Cell cell = cellAt(ink, grid, k);
        const bool glyph = next < placed.size() && placed[next].cell + shift == k;
        if (glyph != !cell.look.empty()) return;
        if (glyph) cells.push_back(std::move(cell)), ++next;
    }
    // Each line that teaches tells the pitch once more.
    font->pitch = (font->pitch * font->measured + pitch * span) / (font->measured + span);
    font->measured += span;
    for (size_t i = 0; i < placed.size(); ++i) {
        const std::string text = read.text.substr(placed[i].start, placed[i].end - placed[i].start);
        const Look look(cells[i].look);
        Glyph* closest = nullptr;
        float nearestDistance = newLook;
        for (Glyph& glyph : font->glyphs) {
            if (leastDistance(glyph.look, look) > nearestDistance) continue;
            const float d = distance(glyph.look, look);
            if (d <= nearestDistance) nearestDistance = d, closest = &glyph;
        }
        if (!closest) {
            if (font->glyphs.size() < mostGlyphs) font->glyphs.push_back({look, {{text, 1}}});
            continue;
        }
        auto vote = std::find_if(closest->votes.begin(), closest->votes.end(), [&](const auto& v) { return v.first == text; });
        if (vote == closest->votes.end()) closest->votes.push_back({text, 1});
        else ++vote->second;
    }
}

void GlyphMemory::settle(const ScreenInk& ink, TextLine& read) const {
    const std::optional<Placement> placement = placementOf(read, ink.picture.width);
    if (!placement) return;
    const std::vector<Placed>& placed = placement->glyphs;
    // The read's pitch is the recogniser's, not refined to the ink (settling
    // is done on every line read): a font fits when its pitch puts the line's
    // last cell within the slack of where the read has it.
    const Font* font = nullptr;
    int shift = 0;  // cell 0's index on the font's grid
    for (const Font& f : fonts_) {
        if (std::abs(placement->pitch - f.pitch) * std::max(1, placed.back().cell) > pitchSlack * f.pitch) continue;
        font = &f;
        shift = int(std::lround((placement->start - f.phase) / f.pitch));
    }
    if (!font) return;
    const Grid grid = aligned(*font, ink, baselineOf(ink), placed.front().cell + shift, placed.back().cell + shift,
                              reading.rows, reading.across);
    // Rebuilt glyph by glyph (the placement has one for each of the read's
    // glyphs, in order): a character may take another's number of bytes.
    std::string text;
    size_t copied = 0;
    for (size_t i = 0; i < placed.size(); ++i) {
        const Placed& glyph = placed[i];
        const std::string asRead = read.text.substr(glyph.start, glyph.end - glyph.start);
        text += read.text.substr(copied, glyph.start - copied);
        copied = glyph.end;
        read.glyphs[i].start = text.size();
        text += asRead;
        read.glyphs[i].end = text.size();
        if (!oneCharacter(asRead)) continue;
        const Cell cell = cellAt(ink, grid, glyph.cell + shift);
        if (cell.look.empty()) continue;
        const Look look(cell.look);
        // What the looks within compression noise of the cell were read as.
        std::vector<std::pair<std::string, int>> votes;
        for (const Glyph& known : font->glyphs) {
            if (leastDistance(known.look, look) > sameGlyph || distance(known.look, look) > sameGlyph) continue;
            for (const auto& [vote, count] : known.votes) {
                auto same = std::find_if(votes.begin(), votes.end(), [&](const auto& v) { return v.first == vote; });
                if (same == votes.end()) votes.push_back({vote, count});
                else same->second += count;
            }
        }
        int forRead = 0;
        const std::pair<std::string, int>* most = nullptr;
        for (const auto& vote : votes) {
            if (vote.first == asRead) forRead = vote.second;
            else if (oneCharacter(vote.first) && (!most || vote.second > most->second)) most = &vote;
        }
        if (most && most->second > clearMajority * forRead) {
            text.replace(read.glyphs[i].start, asRead.size(), most->first);
            read.glyphs[i].end = text.size();
        }
    }
    text += read.text.substr(copied);
    read.text = std::move(text);
}

const std::string* GlyphMemory::Glyph::text() const {
    int all = 0;
    const std::pair<std::string, int>* most = &votes.front();
    for (const auto& vote : votes) {
        all += vote.second;
        if (vote.second > most->second) most = &vote;
    }
    return most->second >= clearVotes * all ? &most->first : nullptr;
}

std::optional<TextLine> GlyphMemory::read(const ScreenInk& ink) const {
    const int baseline = baselineOf(ink);
    for (const Font& font : fonts_) {
        const int first = floorDiv(ink.box.x - font.phase, font.pitch);
        const int last = floorDiv(ink.box.br().x - 1 - font.phase, font.pitch);
        const Grid grid = aligned(font, ink, baseline, first, last, reading.rows, reading.across);
        if (ink.box.y < grid.top || ink.box.br().y > grid.top + grid.height) continue;
        TextLine line;
        bool clear = true, gap = false;
        for (int k = first; k <= last && clear; ++k) {
            const Cell cell = cellAt(ink, grid, k);
            if (cell.look.empty()) {
                gap = !line.text.empty();
                continue;
            }
            const Match found = nearest(font, Look(cell.look));
            const std::string* match = found.text;
            const float best = found.best, second = found.second;
            clear = match && best <= matching && second >= std::max(clearRatio * best, best + clearMargin);
            if (!clear) break;
            if (gap) line.text += ' ', gap = false;
            const size_t at = line.text.size();
            line.text += *match;
            const double left = grid.phase + k * font.pitch;
            const double w = ink.picture.width, h = ink.picture.height;
            Rect box{left / w, 1.0 - double(ink.box.br().y) / h, font.pitch / w, double(ink.box.height) / h};
            line.glyphs.push_back({at, line.text.size(), box});
        }
        if (!clear || line.text.empty()) continue;
        const double w = ink.picture.width, h = ink.picture.height;
        line.box = Rect{ink.box.x / w, 1.0 - double(ink.box.br().y) / h, ink.box.width / w, ink.box.height / h};
        line.confidence = 1;
        return line;
    }
    return std::nullopt;
}

void GlyphMemory::refine(const ScreenInk& ink, int cells, double& pitch, double& start) {
    cv::Mat columns;
    cv::reduce(ink.ink(ink.box - ink.origin), columns, 0, cv::REDUCE_SUM, CV_32F);
    const float* profile = columns.ptr<float>();
    const int width = columns.cols;
    // The line's ink at a column boundary, pixels of the picture.
    auto inkAt = [&](double x) {
        const double at = x - ink.box.x - 0.5;
        const int left = int(std::floor(at));
        const double right = at - left;
        auto column = [&](int c) { return c < 0 || c >= width ? 0.0 : double(profile[c]); };
        return (1 - right) * column(left) + right * column(left + 1);
    };
    double bestPitch = pitch, bestStart = start, least = std::numeric_limits<double>::max();
    for (double p = pitch - pitchSearch; p <= pitch + pitchSearch; p += 0.005) {
        for (double s = start - 1.5; s <= start + 1.5; s += 0.05) {
            double sum = 0;
            for (int k = 0; k <= cells + 1; ++k) sum += inkAt(s + k * p);
            if (sum < least) least = sum, bestPitch = p, bestStart = s;
        }
    }
    pitch = bestPitch;
    start = bestStart;
}

GlyphMemory::Match GlyphMemory::nearest(const Font& font, const Look& look) {
    Match match;
    for (const Glyph& glyph : font.glyphs) {
        if (leastDistance(glyph.look, look) >= match.second) continue;
        const float d = distance(glyph.look, look);
        const std::string* text = glyph.text();
        const bool same = match.glyph && (text ? match.text && *text == *match.text : !match.text);
        if (same) {
            match.best = std::min(match.best, d);
        } else if (d < match.best) {
            match.second = match.best;
            match.best = d, match.glyph = &glyph, match.text = text;
        } else {
            match.second = std::min(match.second, d);
        }
    }
    return match;
}

float GlyphMemory::nearestDistance(const Font& font, const Look& look) {
    float best = Match().best;
    for (const Glyph& glyph : font.glyphs)
        if (leastDistance(glyph.look, look) < best) best = std::min(best, distance(glyph.look, look));
    return best;
}

GlyphMemory::Grid GlyphMemory::aligned(const Font& font, const ScreenInk& ink, int baseline, int first, int last,
                                        int rows, double across) {
    const Grid given{font.pitch, font.phase, baseline - font.ascent + 1, font.ascent + font.descent};
    if (font.glyphs.empty()) return given;
    Grid best = given;
    float fewest = std::numeric_limits<float>::max();
    for (int down = -rows; down <= rows; ++down) {
        for (double right = -across; right <= across + 1e-9; right += 0.5) {
            Grid grid = given;
            grid.top += down;
            grid.phase += right;
            float sum = 0;
            int counted = 0;
            for (int k = first; k <= last && counted < alignCells; ++k) {
                const Cell cell = cellAt(ink, grid, k);
                if (cell.look.empty()) continue;
                sum += nearestDistance(font, Look(cell.look));
                ++counted;
            }
            if (counted && sum < fewest) fewest = sum, best = grid;
        }
    }
    return best;
}

size_t GlyphMemory::glyphCount() const {
    size_t count = 0;
    for (const Font& font : fonts_) count += font.glyphs.size();
    return count;
}

}  // namespace vision
