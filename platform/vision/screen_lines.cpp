#include "platform/vision/screen_lines.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "platform/vision/grey_median.h"
#include "platform/vision/median_filter.h"
#include "platform/vision/vertical_rules.h"

namespace vision {

namespace {

// Ink differs from the background around it by at least this much luma; a
// rule by this much, since tables are often ruled in light grey.
constexpr int inkContrast = 48, ruleContrast = 20;
// Rows around the requested ones looked at first; doubled while a line near
// them reaches the edge of what was looked at.
constexpr int firstContext = 64;
// Rows from a cut edge within which the background estimate differs from the
// whole picture's: half the median's window at half size.
constexpr int backgroundReach = 24;
// Glyphs lower than this (pixels) carry no text height; lines lower than
// `thinnest` are rules or noise unless they hang under a line.
constexpr int leastGlyph = 4, thinnest = 3;
// Pieces of ink wider and taller than this (pixels) are checked for running
// on into an area of their shade.
constexpr int solidSide = 6;
// An icon is higher than this many glyphs, as wide as it is high within this
// ratio and, when solid, fills this share of its box.
constexpr double iconHeight = 1.5, iconAspect = 1.5, iconFill = 0.9;
// A vertical rule runs down at least this many glyph heights.
constexpr int ruleSpan = 3;
// Ink closer than this many glyph heights is one line; farther apart, columns.
constexpr double columnGap = 2.2;
// A line taller than this many typical lines holds several touching ones.
constexpr double mergedLines = 1.7;
// A panel differs from the background by at least this much luma, and its edge
// is looked at this many rows deep.
constexpr int panelStep = 8, panelDepth = 3;
// Between touching lines there is a row with ink on at most one column in this many.
constexpr int nearlyEmpty = 8;

// The background of the picture, from which text strokes vanish: a wide
// median at half size. The half size is made of exact 2 × 2 means, so a part
// of the picture starting at an even row sees what the whole does, away from
// its edges.
struct Background {
    cv::Mat shades;  // at half size, each pixel for a 2 × 2 cell; empty for a picture under two pixels high or wide
    cv::Mat full;    // for each pixel of the picture
};

Background backgroundOf(const cv::Mat& grey) {
    const int w = grey.cols / 2, h = grey.rows / 2;
    if (w < 1 || h < 1) return {cv::Mat(), grey.clone()};
    cv::Mat half, background;
    cv::resize(grey(cv::Rect(0, 0, 2 * w, 2 * h)), half, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    const cv::Mat median = medianFiltered(half, 21);
    cv::resize(median, background, cv::Size(2 * w, 2 * h), 0, 0, cv::INTER_NEAREST);
    cv::copyMakeBorder(background, background, 0, grey.rows - 2 * h, 0, grey.cols - 2 * w, cv::BORDER_REPLICATE);
    return {median, background};
}

struct Ink {
    cv::Mat dark, light;  // CV_8UC1, 255 where ink darker / lighter than its background
    cv::Mat any;
    cv::Mat faint;   // CV_8UC1, 255 where the picture differs from its background as a rule does
    cv::Mat shades;  // the background at half size
};

Ink inkOf(const cv::Mat& grey) {
    const Background background = backgroundOf(grey);
    cv::Mat lowered, raised;
    cv::subtract(background.full, grey, lowered);
    cv::subtract(grey, background.full, raised);
    Ink ink{lowered > inkContrast, raised > inkContrast, {}, (lowered | raised) > ruleContrast, background.shades};
    ink.any = ink.dark | ink.light;
    return ink;
}

struct Glyphs {
    std::vector<cv::Rect> boxes;  // of the connected pieces of ink that may be text
    int height = leastGlyph;      // their median height
    cv::Mat walls;                // CV_8UC1, 255 on the ink that is not text: nothing reads across it
    std::vector<VerticalRun> rules;  // the runs of the vertical rules among the walls
};

// Whether a piece of ink runs on into pixels of its own shade: then it is part
// of an area (a panel's corner, where the background estimate lags), not a
// glyph, which stands apart from what is around it.
// Most pieces are glyphs a few pixels wide, so this walks their pixels itself.
bool runsOn(const cv::Mat& grey, const cv::Mat& labels, int label, const cv::Rect& box) {
    const cv::Rect around = (box - cv::Point(1, 1) + cv::Size(2, 2)) & cv::Rect(0, 0, grey.cols, grey.rows);
    const auto mine = [&](int y, int x) { return around.contains({x, y}) && labels.at<int>(y, x) == label; };
    long long sum = 0;
    int own = 0;
    for (int y = around.y; y < around.br().y; ++y)
        for (int x = around.x; x < around.br().x; ++x)
            if (mine(y, x)) sum += grey.at<std::uint8_t>(y, x), ++own;
    // The piece's mean shade as a pixel holds it (the reciprocal as cv::mean takes it).
    const int shade = cv::saturate_cast<std::uint8_t>(double(sum) * (1. / own));
    // The ring: the pixels beside the piece's, not its own.
    int ring = 0, alike = 0;
    for (int y = around.y; y < around.br().y; ++y)
        for (int x = around.x; x < around.br().x; ++x) {
            if (mine(y, x)) continue;
            bool beside = false;
            for (int dy = -1; dy <= 1 && !beside; ++dy)
                for (int dx = -1; dx <= 1 && !beside; ++dx) beside = mine(y + dy, x + dx);
            if (!beside) continue;
            ++ring;
            alike += std::abs(int(grey.at<std::uint8_t>(y, x)) - shade) < inkContrast / 2;
        }
    return alike * 5 > ring;
}

// Whether a piece of ink outlines its box, as an input field's or a button's
// frame does: its own pixels line nearly all of each side (a side may lie a
// pixel in from the box's edge, rounded corners leave a little bare) and
// hardly any of what they enclose. Words whose letters touch leave gaps along
// the foot and fill their inside.
bool outlinesItsBox(const cv::Mat& labels, int label, const cv::Rect& box) {
    constexpr int depth = 2;
    const int w = box.width, h = box.height;
    if (w <= 2 * depth || h <= 2 * depth) return false;
    const cv::Mat own = labels(box) == label;
    const auto lined = [&](const cv::Mat& strip, int dimension) {
        cv::Mat any;
        cv::reduce(strip, any, dimension, cv::REDUCE_MAX);
        return 8 * cv::countNonZero(any) >= 7 * int(any.total());
    };
    const bool sides = lined(own.rowRange(0, depth), 0) && lined(own.rowRange(h - depth, h), 0) &&
                       lined(own.colRange(0, depth), 1) && lined(own.colRange(w - depth, w), 1);
    const cv::Mat inside = own(cv::Rect(depth, depth, w - 2 * depth, h - 2 * depth));
    return sides && 4 * cv::countNonZero(inside) <= int(inside.total());
}

// Whether a piece of ink (`area` pixels of it) is an icon in front of a line
// (a note's, a warning's): higher than a glyph, about as wide, and either solid
// or framing its box around a shape too faint to be ink. No glyph is either,
// and bullets are lower than letters.
bool iconLike(const cv::Mat& labels, int label, const cv::Rect& box, int area, int glyph) {
    const int w = box.width, h = box.height;
    if (h <= iconHeight * glyph || w > iconAspect * h || h > iconAspect * w) return false;
    return area >= iconFill * box.area() || outlinesItsBox(labels, label, box);
}

// The pieces of ink that may be text; removes from `ink` what cannot be:
// rules, panel edges and pictures, too tall to be a glyph, icons, pieces of
// areas and the frames of fields and buttons.
Glyphs glyphsKeepingText(const cv::Mat& grey, Ink& ink) {
    struct Labelled {
        cv::Mat* mask;
        cv::Mat labels, stats;
        int count = 0;
        cv::Rect box(int i) const {
            return {stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                    stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT)};
        }
    };
    // Each polarity apart: a piece of ink is of one shade.
    Labelled polarities[] = {{&ink.dark, {}, {}, 0}, {&ink.light, {}, {}, 0}};
    std::vector<int> heights;
    for (Labelled& p : polarities) {
        cv::Mat centres;
        p.count = cv::connectedComponentsWithStats(*p.mask, p.labels, p.stats, centres, 8, CV_32S);
        for (int i = 1; i < p.count; ++i)
            if (p.box(i).height >= leastGlyph) heights.push_back(p.box(i).height);
    }
    Glyphs glyphs;
    if (!heights.empty()) {
        std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
        glyphs.height = heights[heights.size() / 2];
    }
    const int glyph = glyphs.height;
    glyphs.walls = cv::Mat::zeros(grey.size(), CV_8UC1);
    // Rules are measured in glyphs, but not in the specks a band of scattered
    // fragments may count as glyphs.
    const int unit = std::max(glyph, 2 * leastGlyph);
    // A piece of ink no larger than a glyph or two, or no wider than it is
    // high, is text (`|`, `m`, a large `P`): a run over it or its faint edge
    // is one of its strokes, even where such strokes stand row under row, as
    // monospace text and lines starting alike have them. A cell's frame is
    // wider than a row.
    const auto text = [&](const cv::Rect& piece) {
        return (piece.width <= 2 * unit && piece.height <= 2 * unit) || piece.width <= piece.height;
    };
    // A run beside text over most of its rows; a panel's border, where the
    // background estimate lags at its corner, passes a piece of it that looks
    // like a `|` and runs on far beyond.
    const auto onText = [&](const VerticalRun& run) {
        const int left = std::max(0, run.x - 1), right = std::min(grey.cols - 1, run.x + 1);
        int besideText = 0;
        for (int y = run.rows.start; y < run.rows.end; ++y) {
            bool found = false;
            for (const Labelled& p : polarities)
                for (int x = left; x <= right && !found; ++x)
                    if (const int label = p.labels.at<int>(y, x); label && text(p.box(label))) found = true;
            besideText += found;
        }
        return 2 * besideText >= run.rows.size();
    };
    std::vector<VerticalRun> runs = thinVerticalRuns(ink.faint, unit);
    std::erase_if(runs, onText);
    glyphs.rules = rulesAmong(runs, unit, ruleSpan * unit);
    // So is the edge of a panel shaded apart from the page beside it (a
    // sidebar's), found at the background's half size.
    const std::vector<VerticalRun> edgeRuns = shadeEdgeRuns(ink.shades, panelStep, unit / 2);
    for (const VerticalRun& edge : rulesAmong(edgeRuns, unit / 2, ruleSpan * unit / 2))
        glyphs.rules.push_back({2 * edge.x, cv::Range(2 * edge.rows.start, 2 * edge.rows.end)});
    // A rule is a wall, and so is the ink it is part of that is not text (a
    // cell's frame) or that runs along it most of its height (a panel's
    // corner, which may look like a `|` or an `L`).
    std::vector<std::uint8_t> drops[2];
    std::vector<int> onRule[2];  // rows of each piece on a rule
    for (int side = 0; side < 2; ++side) {
        drops[side].assign(size_t(polarities[side].count), 0);
        onRule[side].assign(size_t(polarities[side].count), 0);
    }
    for (const VerticalRun& rule : glyphs.rules)
        for (int y = rule.rows.start; y < rule.rows.end; ++y) {
            glyphs.walls.at<std::uint8_t>(y, rule.x) = 255;
            for (int side = 0; side < 2; ++side)
                if (const int label = polarities[side].labels.at<int>(y, rule.x); label) {
                    const cv::Rect box = polarities[side].box(label);
                    drops[side][size_t(label)] |= !text(box) || 4 * ++onRule[side][size_t(label)] >= 3 * box.height;
                }
        }
    for (int side = 0; side < 2; ++side) {
        Labelled& p = polarities[side];
        std::vector<std::uint8_t>& drop = drops[side];
        drop[0] = 0;
        for (int i = 1; i < p.count; ++i) {
            const cv::Rect box = p.box(i);
            const int w = box.width, h = box.height;
            drop[size_t(i)] |= (h > 3 * glyph && h > 4 * w) || h > 8 * glyph || (h <= 2 && w > 40 * glyph) ||
                               iconLike(p.labels, i, box, p.stats.at<int>(i, cv::CC_STAT_AREA), glyph) ||
                               (w > solidSide && h > solidSide && runsOn(grey, p.labels, i, box)) ||
                               (!text(box) && outlinesItsBox(p.labels, i, box));
            if (!drop[size_t(i)]) glyphs.boxes.push_back(box);
        }
        for (int y = 0; y < p.mask->rows; ++y) {
            const int* label = p.labels.ptr<int>(y);
            std::uint8_t* pixel = p.mask->ptr<std::uint8_t>(y);
            for (int x = 0; x < p.mask->cols; ++x)
                if (drop[size_t(label[x])]) pixel[x] = 0, glyphs.walls.at<std::uint8_t>(y, x) = 255;
        }
    }
    ink.any = ink.dark | ink.light;
    return glyphs;
}

// Sets of indices joined one pair at a time.
class Joined {
public:
    explicit Joined(size_t count) : parent_(count) {
        for (size_t i = 0; i < count; ++i) parent_[i] = i;
    }
    size_t root(size_t i) {
        while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
        return i;
    }
    void join(size_t a, size_t b) { parent_[root(a)] = root(b); }

    // The union of the boxes of each set.
    std::vector<cv::Rect> boxes(const std::vector<cv::Rect>& of) {
        std::vector<cv::Rect> united(of.size());
        for (size_t i = 0; i < of.size(); ++i) united[root(i)] |= of[i];
        std::vector<cv::Rect> result;
        for (size_t i = 0; i < of.size(); ++i)
            if (root(i) == i) result.push_back(united[i]);
        return result;
    }

private:
    std::vector<size_t> parent_;
};

// Reach of a piece of ink along its row: closer ink is the same line, farther
// ink another column. In proportion to the taller piece, so that each size of
// text keeps its own spacing wherever it is.
int reachOf(int height) { return int(columnGap * std::max(height, 2 * leastGlyph) + 0.5); }

// Reach between two pieces of ink side by side: that of the taller, unless it
// is over twice the height of the other, text of another size (a heading
// level with a sidebar's entry), which then joins it only within the
// smaller's reach.
int reachBetween(int oneHeight, int otherHeight) {
    const int smaller = std::max(std::min(oneHeight, otherHeight), 2 * leastGlyph);
    const int taller = std::max(oneHeight, otherHeight);
    return reachOf(taller > 2 * smaller ? smaller : taller);
}

// Glyphs side by side in the same rows, closer than their reach and with no
// wall (a window's border, a table's rule) between them, make up the pieces
// of a line.
std::vector<cv::Rect> rowPieces(std::vector<cv::Rect> glyphs, const cv::Mat& walls) {
    std::sort(glyphs.begin(), glyphs.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
    int tallest = 0;
    for (const cv::Rect& g : glyphs) tallest = std::max(tallest, g.height);
    Joined joined(glyphs.size());
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const cv::Rect& a = glyphs[i];
        for (size_t j = i + 1; j < glyphs.size() && glyphs[j].x <= a.br().x + reachOf(tallest); ++j) {
            const cv::Rect& b = glyphs[j];
            const bool sameRows = a.y < b.br().y && b.y < a.br().y;
            if (!sameRows || b.x - a.br().x > reachBetween(a.height, b.height)) continue;
            const int top = std::max(a.y, b.y), bottom = std::min(a.br().y, b.br().y);
            if (b.x > a.br().x && cv::countNonZero(walls(cv::Rect(a.br().x, top, b.x - a.br().x, bottom - top))) > 0)
                continue;
            joined.join(i, j);
        }
    }
    return joined.boxes(glyphs);
}

// Splits a box holding several touching lines at its emptiest rows.
void splitTouching(const cv::Mat& ink, const cv::Rect& box, int lineHeight, std::vector<cv::Rect>& out) {
    if (box.height > mergedLines * lineHeight) {
        const int from = box.y + lineHeight / 2, to = std::min(box.br().y - lineHeight / 2, box.y + 3 * lineHeight / 2);
        int cut = from, least = box.width + 1;
        for (int y = from; y < to; ++y) {
            const int count = cv::countNonZero(ink(cv::Rect(box.x, y, box.width, 1)));
            if (count < least) least = count, cut = y;
        }
        const cv::Rect upper(box.x, box.y, box.width, cut - box.y), lower(box.x, cut, box.width, box.br().y - cut);
        const cv::Rect upperInk = cv::boundingRect(ink(upper)) + upper.tl();
        const cv::Rect lowerInk = cv::boundingRect(ink(lower)) + lower.tl();
        // A tall line of large text has no nearly empty row with a line's
        // height of ink on either side.
        if (least * nearlyEmpty <= box.width && std::min(upperInk.height, lowerInk.height) * 5 >= lineHeight * 3) {
            splitTouching(ink, upperInk, lineHeight, out);
            splitTouching(ink, lowerInk, lineHeight, out);
            return;
        }
    }
    out.push_back(box);
}

// The height of the typical line: the median over the pieces' ink, each
// counted by its width. Wide lines of text outweigh the fragments at a cut
// (the tops of the next line peeking over a status bar), so a band of the
// picture with one line of text in it sees the line height the whole does.
int typicalHeight(const std::vector<cv::Rect>& boxes, int fallback) {
    std::vector<std::pair<int, int>> heights;  // height, width
    long long total = 0;
    for (const cv::Rect& box : boxes)
        if (box.height > thinnest) heights.emplace_back(box.height, box.width), total += box.width;
    if (heights.empty()) return fallback;
    std::sort(heights.begin(), heights.end());
    long long seen = 0;
    for (const auto& [height, width] : heights)
        if ((seen += width) * 2 >= total) return height;
    return heights.back().first;
}

// Whether a wall stands between two boxes side by side, in the rows of either.
bool wallBetween(const cv::Mat& walls, const cv::Rect& a, const cv::Rect& b) {
    const int left = std::min(a.br().x, b.br().x), right = std::max(a.x, b.x);
    const int top = std::min(a.y, b.y), bottom = std::max(a.br().y, b.br().y);
    return cv::countNonZero(walls(cv::Rect(left, top, right - left, bottom - top))) > 0;
}

// Flat pieces join the pieces they belong to: an underscore or a rule under
// a word every piece right above it that it reaches (`__init__` joins `def`
// to `init`), a dot or an accent the piece right below it. Between two close
// lines a piece is one or the other, never both: one at least three times as
// wide as it is high is an underscore; a smaller mark (an "i"'s dot, a
// quote) belongs to the nearer line, the one above when as near (a full stop).
// A mark is under a third of the height of the piece it joins, or no taller
// than a glyph (`glyph` pixels) and hanging from the piece's last rows: a
// comma, which belongs to the line it hangs from also a little beyond the
// line's reach, as monospace code sets it cells away from the letters
// (`'__loader__',`). None joins a piece beside it across a wall. A flat
// piece on the picture's top edge (row `topEdge` of the view, if any) joins
// nothing: it is more likely the feet of a line the edge cuts than a mark of
// the whole line under it, which would then count as cut and never be read.
// One on the bottom edge may be the underscores of the line above, which is
// whole only with them.
std::vector<cv::Rect> withFlatPiecesJoined(const std::vector<cv::Rect>& pieces, const cv::Mat& walls, int glyph,
                                           std::optional<int> topEdge) {
    Joined joined(pieces.size());
    std::vector<size_t> above, below;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const cv::Rect& flat = pieces[i];
        if (topEdge && flat.y <= *topEdge) continue;
        const bool wide = flat.width >= 3 * flat.height;
        int fromAbove = INT_MAX, fromBelow = INT_MAX;  // rows between the piece and the nearest line
        above.clear(), below.clear();
        for (size_t j = 0; j < pieces.size(); ++j) {
            const cv::Rect& other = pieces[j];
            const bool hangs = flat.height <= glyph && flat.height < other.height && other.y < flat.y &&
                               flat.y < other.br().y && other.br().y < flat.br().y;
            if (3 * flat.height > other.height && !hangs) continue;
            const int apart = std::max(flat.x - other.br().x, other.x - flat.br().x);
            const int under = flat.y - other.br().y, over = other.y - flat.br().y;
            const bool isAbove =
                (hangs && apart <= 2 * reachOf(other.height)) ||
                (other.y < flat.y && under >= -thinnest && under <= other.height / 2 && apart <= reachOf(other.height));
            const bool isBelow = flat.br().y < other.br().y && over <= other.height / 3 &&
                                 (wide ? apart < 0 : apart <= reachOf(other.height));
            if (!(isAbove || isBelow) || (apart > 0 && wallBetween(walls, flat, other))) continue;
            if (isAbove) above.push_back(j), fromAbove = std::min(fromAbove, std::max(0, under));
            if (isBelow) below.push_back(j), fromBelow = std::min(fromBelow, std::max(0, over));
        }
        const bool toBelow = below.size() && (above.empty() || (!wide && fromBelow < fromAbove));
        for (size_t j : toBelow ? below : above) joined.join(i, j);
    }
    return joined.boxes(pieces);
}

// The shade of the panel whose edge the row of the grey picture at `y` is,
// over the columns of `box`, where `own` is the line's background; none when
// it is no panel's. The row right beyond the ink must already show the shade
// that `panelDepth` rows farther on shows, and hardly any of the line's own
// background: a whole line has some of its own background first, at least a
// blend of it. Compression rings around the strokes that run on under the
// panel, so the row is judged by its median and by what it lacks, not by
// every pixel.
std::optional<int> panelShade(const cv::Mat& grey, const cv::Rect& box, int y, int own) {
    const int farther = y < box.y ? y - panelDepth : y + panelDepth;
    if (y < 0 || y >= grey.rows || farther < 0 || farther >= grey.rows) return std::nullopt;
    const cv::Mat row = grey(cv::Rect(box.x, y, box.width, 1));
    const int shade = *greyMedian(row), panel = *greyMedian(grey(cv::Rect(box.x, farther, box.width, 1)));
    const int step = std::abs(panel - own), slack = step / 3;
    if (step < panelStep || std::abs(shade - panel) > slack) return std::nullopt;
    cv::Mat fromOwn;
    cv::absdiff(row, cv::Scalar(own), fromOwn);
    if (cv::countNonZero(fromOwn <= slack) * 10 > box.width) return std::nullopt;
    return panel;
}

// A line that a panel's edge cuts (text scrolled under a title bar or a
// status bar) shows only part of its letters, and reads as garbage. Its own
// background is what its rows show besides ink, beside it too: a lone stroke
// is all ink. A line on a patch of its own (inline code's shade, its
// underscores on the patch's last row) shows the shade beyond the patch
// beside it as well: that is the page around the patch, not a panel over the
// line. Such a patch holds text, wider than high; an icon's shaded body (a
// "next" arrow's) is none.
bool cutByPanel(const cv::Mat& grey, const cv::Mat& ink, const cv::Rect& box) {
    const cv::Rect rows = cv::Rect(box.x - box.height, box.y, box.width + 2 * box.height, box.height) &
                          cv::Rect(0, 0, grey.cols, grey.rows);
    const std::optional<int> own = greyMedian(grey(rows), ink(rows));
    if (!own) return false;
    // Asked only once a panel's edge is seen: most lines have none.
    const auto pageBeside = [&]() -> std::optional<int> {
        if (box.width < 2 * box.height) return std::nullopt;
        cv::Mat notBeside = ink(rows).clone();
        notBeside(box - rows.tl()).setTo(255);
        return greyMedian(grey(rows), notBeside);
    };
    for (const int y : {box.y - 1, box.br().y}) {
        const std::optional<int> panel = panelShade(grey, box, y, *own);
        if (!panel) continue;
        const std::optional<int> beside = pageBeside();
        if (!(beside && 3 * std::abs(*beside - *panel) <= std::abs(*panel - *own))) return true;
    }
    return false;
}

// The columns from the nearest rule left of the box to the nearest right of
// it, of those beside its rows.
cv::Range roomBetweenRules(const std::vector<VerticalRun>& rules, const cv::Rect& box) {
    cv::Range room = cv::Range::all();
    for (const VerticalRun& rule : rules) {
        if (rule.rows.end <= box.y || rule.rows.start >= box.br().y) continue;
        if (rule.x < box.x) room.start = std::max(room.start, rule.x + 1);
        if (rule.x >= box.br().x) room.end = std::min(room.end, rule.x);
    }
    return room;
}

// Rows from the picture's top or bottom edge within which a thin line may be
// part of a line that goes on beyond the edge, apart from what shows: an
// "i"'s dots or the tops of tall letters over the bottom edge, underscores or
// the feet of glyphs under the top one, up to a glyph and a half from what
// the edge hides. Other lines show their cut by reaching the edge.
int edgeReach(const cv::Rect& box, int glyph) { return 2 * box.height < glyph ? glyph + glyph / 2 : 1; }

struct Found {
    std::vector<ScreenLine> lines;
    bool nearCut = false;  // a wanted line comes close to an edge that is not the picture's
};

// Lines of the view (rows `top` on of the picture) whose middle lies within `rows`.
Found linesOfView(const cv::Mat& view, int top, int pictureRows, cv::Range rows) {
    Ink ink = inkOf(view);
    const Glyphs glyphs = glyphsKeepingText(view, ink);
    const cv::Mat& text = ink.any;
    const int glyph = glyphs.height;
    const bool cutAbove = top > 0, cutBelow = top + view.rows < pictureRows;
    const std::optional<int> topEdge = cutAbove ? std::nullopt : std::optional(0);
    const std::vector<cv::Rect> pieces =
        withFlatPiecesJoined(rowPieces(glyphs.boxes, glyphs.walls), glyphs.walls, glyph, topEdge);
    const int lineHeight = typicalHeight(pieces, glyph);
    std::vector<cv::Rect> boxes;
    for (const cv::Rect& piece : pieces) splitTouching(text, piece, lineHeight, boxes);

    Found found;
    for (const cv::Rect& box : boxes) {
        const int middle = top + box.y + box.height / 2;
        if (middle < rows.start || middle >= rows.end) continue;
        found.nearCut |= (cutAbove && box.y < backgroundReach) || (cutBelow && box.br().y > view.rows - backgroundReach);
        // Rules and lone specks (a window's corner) are not lines.
        if ((box.height <= thinnest && box.width > 4 * glyph) || (box.width <= thinnest && box.height <= thinnest))
            continue;
        const int reach = edgeReach(box, glyph);
        const bool cut = (!cutAbove && box.y < reach) || (!cutBelow && box.br().y > view.rows - reach) ||
                         cutByPanel(view, text, box);
        const int lighter = cv::countNonZero(ink.light(box)), darker = cv::countNonZero(ink.dark(box));
        found.lines.push_back({box + cv::Point(0, top), lighter > darker, cut, roomBetweenRules(glyphs.rules, box)});
    }
    return found;
}

}  // namespace

std::vector<ScreenLine> screenLines(const cv::Mat& grey, cv::Range rows) {
    rows = rows & cv::Range(0, grey.rows);
    if (rows.empty() || grey.cols < 4) return {};
    for (int context = firstContext;; context *= 2) {
        // An even first row keeps the background's 2 × 2 cells where the whole picture has them.
        const int top = std::max(0, rows.start - context) / 2 * 2, bottom = std::min(grey.rows, rows.end + context);
        Found found = linesOfView(grey.rowRange(top, bottom), top, grey.rows, rows);
        if (found.nearCut && (top > 0 || bottom < grey.rows)) continue;
        std::sort(found.lines.begin(), found.lines.end(), [](const ScreenLine& a, const ScreenLine& b) {
            return a.box.y != b.box.y ? a.box.y < b.box.y : a.box.x < b.box.x;
        });
        return found.lines;
    }
}

}  // namespace vision
