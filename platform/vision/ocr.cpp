#include "platform/vision/ocr.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "platform/system/failure.h"
#include "platform/vision/dot_runs.h"
#include "platform/vision/grey_median.h"
#include "platform/vision/ink_blobs.h"
#include "platform/vision/line_images.h"
#include "platform/vision/plain_bars.h"
#include "platform/vision/screen_lines.h"
#include "platform/vision/spaces.h"
#include "platform/vision/text_edit.h"
#include "platform/vision/underscores.h"
#include "platform/vision/unsure_marks.h"

namespace vision {

namespace {

// Lines lower than this (pixels) are read enlarged to about readHeight.
constexpr int smallLine = 24;
// Nothing lower than this is legible; layout finds such slivers at panel edges.
constexpr int thinnest = 6;
// Areas smaller than this hold no line of text.
const cv::Size minimumArea(16, 8);
constexpr double readHeight = 36;
// Least height (pixels) of the room a screen line is read in, as wide lines have.
constexpr int lineRoom = 16;
// Ink is at least this much darker than the background around it.
constexpr int inkContrast = 48;
// A screen line read less surely than this is read again with its ink black,
// and that read is kept when it is at least `trusted`: between the two the
// recogniser's confidence tells a right read from a wrong one poorly.
constexpr float doubtful = 0.5f, trusted = 0.7f;
// Screen lines are read narrowed to this share of their width. Screen fonts
// are wide (monospace cells above all), and the recogniser reads them
// narrowed as well or better, in as many fewer steps.
constexpr double screenWidth = 0.8;

std::mutex loading;

std::unique_ptr<tesseract::TessBaseAPI> makeReader(bool languageCorrection) {
    // Tesseract's LSTM asks OpenMP for several threads per line whatever
    // omp_set_num_threads says; on two cores that is 3 to 5 times slower than
    // one thread. With no active parallel levels every region runs on one.
    omp_set_max_active_levels(0);
    // Leptonica, under Tesseract, prints its warnings to stderr.
    setMsgSeverity(L_SEVERITY_NONE);
    // Light-on-dark text is inverted before reading, so Tesseract's own second
    // try on inverted lines would only double the work.
    // Line finding looks for a fixed pitch to cut words at, which the LSTM
    // never uses: it reads a whole line and places spaces itself.
    std::vector<std::string> names{"debug_file", "tessedit_do_invert", "textord_all_prop"},
        values{"/dev/null", "0", "1"};
    if (!languageCorrection) {
        // Dictionary loading is fixed at Init; setting these later does nothing.
        names.insert(names.end(), {"load_system_dawg", "load_freq_dawg"});
        values.insert(values.end(), {"0", "0"});
    }
    auto reader = std::make_unique<tesseract::TessBaseAPI>();
    if (reader->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
        throw Failure("couldn't load the text recognizer's English model (tesseract-ocr-eng): rerun ./setup",
                      "vision", 1);
    return reader;
}

// A Tesseract reader serves one thread at a time: each thread has its own,
// made on its first read. Some of Tesseract's settings are process-wide, so
// readers are made one at a time.
tesseract::TessBaseAPI& reader(bool languageCorrection) {
    thread_local std::unique_ptr<tesseract::TessBaseAPI> corrected, literal;
    std::unique_ptr<tesseract::TessBaseAPI>& slot = languageCorrection ? corrected : literal;
    if (!slot) {
        std::lock_guard<std::mutex> lock(loading);
        slot = makeReader(languageCorrection);
    }
    return *slot;
}

std::string takeText(char* text) {
    std::string result = text ? text : "";
    delete[] text;
    while (!result.empty() && (result.back() == '\n' || result.back() == ' ')) result.pop_back();
    return result;
}

// Where the background is dark (dark mode): a wide median at half size, from
// which text strokes vanish while panel edges stay put. The half size is made
// of exact 2 × 2 means, so that a part of the picture starting at an even row
// sees what the whole does, away from its edges.
cv::Mat darkBackground(const cv::Mat& grey) {
    const int w = grey.cols / 2, h = grey.rows / 2;
    if (w < 1 || h < 1) return cv::Mat(grey.size(), CV_8UC1, cv::Scalar(0));
    cv::Mat half, background, dark;
    cv::resize(grey(cv::Rect(0, 0, 2 * w, 2 * h)), half, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    cv::medianBlur(half, background, 21);
    cv::resize(background < 128, dark, cv::Size(2 * w, 2 * h), 0, 0, cv::INTER_NEAREST);
    cv::copyMakeBorder(dark, dark, 0, grey.rows - 2 * h, 0, grey.cols - 2 * w, cv::BORDER_REPLICATE);
    return dark;
}

// The edge of an area is only known to a pixel or two: leave it blank rather
// than show a bar of the other polarity.
cv::Mat shrunk(const cv::Mat& mask) {
    cv::Mat inside;
    cv::erode(mask, inside, cv::getStructuringElement(cv::MORPH_RECT, {5, 5}));
    return inside;
}

// The picture as dark text on white for each background polarity: the other
// polarity's parts blank.
struct Papers {
    cv::Mat light, dark;  // CV_8UC1
    cv::Mat lightMask, darkMask;

    explicit Papers(const cv::Mat& grey) : darkMask(darkBackground(grey)) {
        lightMask = darkMask == 0;
        light = grey.clone();
        light.setTo(255, shrunk(lightMask) == 0);
        dark = 255 - grey;
        dark.setTo(255, shrunk(darkMask) == 0);
    }
    const cv::Mat& of(bool darkArea) const { return darkArea ? dark : light; }
};

// One connected area of one background polarity, as dark text on white: its
// text never shares a line with text of the other polarity.
struct Area {
    bool dark;
    cv::Rect box;
    cv::Mat image;
};

std::vector<Area> areasOf(const Papers& papers) {
    std::vector<Area> areas;
    for (bool darkArea : {false, true}) {
        cv::Mat labels, stats, centres;
        int count = cv::connectedComponentsWithStats(darkArea ? papers.darkMask : papers.lightMask, labels, stats,
                                                     centres, 4, CV_32S);
        for (int i = 1; i < count; ++i) {
            cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                         stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
            if (box.height < minimumArea.height || box.width < minimumArea.width) continue;
            Area area{darkArea, box, papers.of(darkArea)(box).clone()};
            area.image.setTo(255, shrunk(labels(box) == i) == 0);
            areas.push_back(std::move(area));
        }
    }
    std::sort(areas.begin(), areas.end(), [](const Area& a, const Area& b) {
        return a.box.y != b.box.y ? a.box.y < b.box.y : a.box.x < b.box.x;
    });
    return areas;
}

void setImage(tesseract::TessBaseAPI& api, const cv::Mat& grey) {
    api.SetImage(grey.data, grey.cols, grey.rows, 1, static_cast<int>(grey.step));
    api.SetSourceResolution(96);
}

// Where the page layout finds lines of text, in reading order.
std::vector<cv::Rect> findLines(tesseract::TessBaseAPI& api, const cv::Mat& grey) {
    api.SetPageSegMode(tesseract::PSM_AUTO);
    setImage(api, grey);
    std::vector<cv::Rect> found;
    std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
    if (!it) return found;
    do {
        int left, top, right, bottom;
        // Photos hold picture regions that layout also reports; only text blocks count.
        if (tesseract::PTIsTextType(it->BlockType()) &&
            it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom) && bottom - top >= thinnest)
            found.emplace_back(cv::Point(left, top), cv::Point(right, bottom));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return found;
}

// The tight box of the ink within the box where layout found a line. Layout
// pads its boxes by what else the picture shows; the ink is the line's own.
cv::Rect inkBox(const cv::Mat& paper, cv::Rect found) {
    found &= cv::Rect(0, 0, paper.cols, paper.rows);
    if (found.empty()) return found;
    const cv::Range around(std::max(0, found.y - found.height), std::min(paper.rows, found.br().y + found.height));
    const int threshold = greyMedian(paper(around, cv::Range(found.x, found.br().x))).value_or(255) - inkContrast;
    if (threshold <= 0) return found;
    const cv::Rect ink = cv::boundingRect(paper(found) < threshold);
    return ink.empty() ? found : ink + found.tl();
}

// A line to read: its ink on the paper of its background's polarity.
struct Line {
    bool dark;
    cv::Rect ink;
    bool operator==(const Line&) const = default;
};

// How much a line of ink this high is enlarged to be read.
double enlargement(int height) { return height < smallLine ? std::min(3.0, readHeight / std::max(1, height)) : 1.0; }

// The crop a line is read from: its ink with a margin in proportion to its height.
cv::Rect cropOf(const Line& line, cv::Size picture) {
    const cv::Rect& ink = line.ink;
    int margin = std::max(2, ink.height / 4);
    return cv::Rect(ink.x - 2 * margin, ink.y - margin, ink.width + 4 * margin, ink.height + 2 * margin) &
           cv::Rect(cv::Point(), picture);
}

// A box of the crop's image, in pixels, normalised to the picture with the
// origin at the lower left.
Rect normalised(const LineCrop& crop, int left, int top, int right, int bottom) {
    double w = crop.picture.width, h = crop.picture.height;
    double x0 = crop.origin.x + left / crop.scale.x, x1 = crop.origin.x + right / crop.scale.x;
    double y0 = crop.origin.y + top / crop.scale.y, y1 = crop.origin.y + bottom / crop.scale.y;
    return Rect{x0 / w, 1.0 - y1 / h, (x1 - x0) / w, (y1 - y0) / h};
}

// The first word read again as the full stops its pixels show (boxes in the
// crop's pixels, left to right): glyphs and words follow the new text.
void readAsDots(TextLine& line, std::vector<WordRead>& words, const std::vector<cv::Rect>& dots, const LineCrop& crop) {
    WordRead& first = words.front();
    const size_t start = first.start, end = first.end;
    std::vector<Glyph> dotGlyphs;
    for (size_t i = 0; i < dots.size(); ++i)
        dotGlyphs.push_back({start + i, start + i + 1,
                             normalised(crop, dots[i].x, dots[i].y, dots[i].br().x, dots[i].br().y)});
    const long moved = replaceText(line, start, end, std::string(dots.size(), '.'), dotGlyphs);
    first.end = start + dots.size();
    first.confidence = 1;
    for (size_t i = 1; i < words.size(); ++i)
        words[i].start = size_t(long(words[i].start) + moved), words[i].end = size_t(long(words[i].end) + moved);
}

// The lines the reader has recognised, glyphs with their byte ranges.
std::vector<TextLine> linesOf(tesseract::TessBaseAPI& api, const LineCrop& crop) {
    std::vector<TextLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return lines;
    using tesseract::RIL_SYMBOL;
    using tesseract::RIL_TEXTLINE;
    do {
        if (it->Empty(RIL_TEXTLINE)) continue;
        TextLine line;
        line.text = takeText(it->GetUTF8Text(RIL_TEXTLINE));
        line.confidence = it->Confidence(RIL_TEXTLINE) / 100.0f;
        int left, top, right, bottom;
        if (it->BoundingBox(RIL_TEXTLINE, &left, &top, &right, &bottom))
            line.box = normalised(crop, left, top, right, bottom);
        size_t cursor = 0;
        std::vector<WordRead> words;
        std::vector<cv::Rect> glyphBoxes;  // of line.glyphs, in the crop's pixels
        do {
            std::string symbol = takeText(it->GetUTF8Text(RIL_SYMBOL));
            size_t at = symbol.empty() ? std::string::npos : line.text.find(symbol, cursor);
            if (at == std::string::npos) continue;
            if (it->IsAtBeginningOf(tesseract::RIL_WORD) || words.empty()) {
                words.push_back({at, at, it->Confidence(tesseract::RIL_WORD) / 100.0f, {}});
                if (it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                    words.back().box = cv::Rect(cv::Point(left, top), cv::Point(right, bottom));
            }
            cursor = at + symbol.size();
            words.back().end = cursor;
            if (it->BoundingBox(RIL_SYMBOL, &left, &top, &right, &bottom)) {
                line.glyphs.push_back({at, cursor, normalised(crop, left, top, right, bottom)});
                glyphBoxes.emplace_back(cv::Point(left, top), cv::Point(right, bottom));
            }
        } while (!it->IsAtFinalElement(RIL_TEXTLINE, RIL_SYMBOL) && it->Next(RIL_SYMBOL));
        readPlainBarsAsLetters(line, glyphBoxes, crop.image);
        if (!words.empty()) {
            const std::vector<cv::Rect> dots = dotRun(crop.image, words.front().box);
            if (!dots.empty()) readAsDots(line, words, dots, crop);
        }
        dropUnsureMark(line, words, crop.image);
        if (!line.text.empty()) lines.push_back(std::move(line));
    } while (it->Next(RIL_TEXTLINE));
    return lines;
}

cv::Mat greyOf(const cv::Mat& upright) {
    if (upright.channels() == 1) return upright;
    cv::Mat grey;
    cv::cvtColor(upright, grey, upright.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return grey;
}

// The lines that Tesseract's page layout finds, in reading order.
std::vector<LineCrop> findText(const cv::Mat& upright, bool languageCorrection) {
    if (upright.cols < 4 || upright.rows < 4) return {};
    const cv::Mat grey = greyOf(upright);
    tesseract::TessBaseAPI& api = reader(languageCorrection);
    const Papers papers(grey);
    std::vector<Line> lines;
    for (const Area& area : areasOf(papers)) {
        for (const cv::Rect& found : findLines(api, area.image)) {
            Line line{area.dark, inkBox(papers.of(area.dark), found + area.box.tl())};
            if (line.ink.height >= thinnest && std::find(lines.begin(), lines.end(), line) == lines.end())
                lines.push_back(line);
        }
    }
    api.Clear();
    std::vector<LineCrop> crops;
    for (const Line& line : lines) {
        const cv::Rect crop = cropOf(line, grey.size());
        const double scale = enlargement(line.ink.height);
        LineCrop cut{{}, cv::Point2d(crop.x, crop.y), {scale, scale}, grey.size()};
        const cv::Mat paper = papers.of(line.dark)(crop);
        if (scale > 1) cv::resize(paper, cut.image, cv::Size(), scale, scale, cv::INTER_CUBIC);
        else cut.image = paper.clone();
        crops.push_back(std::move(cut));
    }
    return crops;
}

// The paper stretched so that its background is white and its darkest ink
// black. The recogniser misreads some lines of grey strokes (a terminal's
// light grey text inverted) that it reads surely in black: `3.6.1` reads
// `Som`, `1.8.2-1` reads `Gavel`.
void stretchToInk(cv::Mat& paper, int background) {
    double darkest = 0;
    cv::minMaxLoc(paper, &darkest);
    const double span = background - darkest;
    if (span >= inkContrast) paper.convertTo(paper, CV_8U, 255 / span, -darkest * 255 / span);
}

float leastConfidence(const std::vector<TextLine>& lines) {
    float least = lines.empty() ? 0.0f : 1.0f;
    for (const TextLine& line : lines) least = std::min(least, line.confidence);
    return least;
}

// A letter alone on its line has no neighbour for the recogniser to size it
// against, and comes out in both its cases (`Cc`, `oO`, `WwW`) where the
// crop's ink is one piece, one glyph. Such a letter is an index's or a
// label's capital far more often than a lower-case one.
void readLoneLetterOnce(std::vector<TextLine>& lines, const LineCrop& crop) {
    if (lines.size() != 1) return;
    TextLine& read = lines.front();
    const std::string& text = read.text;
    const auto capital = [&](size_t i) { return char(std::toupper(static_cast<unsigned char>(text[i]))); };
    if (text.size() < 2 || !std::isalpha(static_cast<unsigned char>(text[0]))) return;
    for (size_t i = 1; i < text.size(); ++i)
        if (capital(i) != capital(0)) return;
    if (inkBlobs(crop.image, cv::Rect(0, 0, crop.image.cols, crop.image.rows)).size() != 1) return;
    const std::optional<Rect> box = boxOf(read, 0, text.size());
    replaceText(read, 0, text.size(), std::string(1, capital(0)),
                box ? std::vector<Glyph>{{0, 1, *box}} : std::vector<Glyph>{});
}

LineCrop screenLineCrop(const cv::Mat& uprightGrey, const ScreenLine& line, bool blackInk) {
    const cv::Rect& ink = line.box;
    // Low tokens (">>>", "...", "on") get the room of a line above their
    // bottom, where the baseline is: the recogniser misreads them squeezed.
    const int height = std::max(ink.height, std::min(ink.width, lineRoom));
    const int margin = std::max(2, height / 4), above = margin + height - ink.height;
    const cv::Rect crop = cv::Rect(ink.x - 2 * margin, ink.y - above, ink.width + 4 * margin,
                                   ink.height + above + margin) &
                          cv::Rect(cv::Point(), uprightGrey.size());
    cv::Mat paper = line.lightOnDark ? cv::Mat(255 - uprightGrey(crop)) : uprightGrey(crop).clone();
    // Ink of the neighbours that reaches into the margin is not this line's.
    const int background = greyMedian(paper).value_or(255);
    cv::Mat others;
    cv::absdiff(paper, cv::Scalar(background), others);
    others = others > inkContrast;
    others(ink - crop.tl()).setTo(0);
    // Nor is anything beyond a rule beside it.
    const cv::Range room = line.room & cv::Range(crop.x, crop.br().x);
    others.colRange(0, room.start - crop.x).setTo(255);
    others.colRange(room.end - crop.x, crop.width).setTo(255);
    paper.setTo(background, others);
    if (blackInk) stretchToInk(paper, background);
    const double scale = enlargement(height);
    LineCrop cut{{}, cv::Point2d(crop.x, crop.y), {screenWidth * scale, scale}, uprightGrey.size()};
    cv::resize(paper, cut.image, cv::Size(), cut.scale.x, cut.scale.y, scale > 1 ? cv::INTER_CUBIC : cv::INTER_AREA);
    return cut;
}

}  // namespace

LineCrop screenLineCrop(const cv::Mat& uprightGrey, const ScreenLine& line) {
    return screenLineCrop(uprightGrey, line, false);
}

std::vector<TextLine> readScreenLine(const cv::Mat& uprightGrey, const ScreenLine& line) {
    const LineCrop crop = screenLineCrop(uprightGrey, line);
    std::vector<TextLine> lines = readLine(crop, false);
    if (leastConfidence(lines) < doubtful) {
        std::vector<TextLine> again = readLine(screenLineCrop(uprightGrey, line, true), false);
        if (leastConfidence(again) >= trusted) lines = std::move(again);
    }
    readLoneLetterOnce(lines, crop);
    return lines;
}

void prepareScreenLineReading() { reader(false); }

std::vector<LineCrop> findScreenText(const cv::Mat& uprightGrey, cv::Range rows) {
    std::vector<LineCrop> crops;
    for (const ScreenLine& line : screenLines(uprightGrey, rows))
        if (!line.cut) crops.push_back(screenLineCrop(uprightGrey, line));
    return crops;
}

std::vector<TextLine> readLine(const LineCrop& line, bool languageCorrection) {
    tesseract::TessBaseAPI& api = reader(languageCorrection);
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    setImage(api, line.image);
    const UncompressedLineImages uncompressed;
    if (api.Recognize(nullptr) != 0) throw Failure("text recognition failed", "vision", 2);
    std::vector<TextLine> lines = linesOf(api, line);
    api.Clear();
    const LineInk ink = lineInk(line.image);
    std::vector<Rect> bars;
    for (const cv::Rect& bar : ink.bars) bars.push_back(normalised(line, bar.x, bar.y, bar.br().x, bar.br().y));
    std::vector<Span> columns;
    for (const cv::Range& column : ink.columns) {
        const Rect span = normalised(line, column.start, 0, column.end, 0);
        columns.push_back({span.x, span.x + span.width});
    }
    for (TextLine& read : lines) {
        putUnderscores(read, bars, columns);
        dropSpacesWithoutACell(read, columns);
    }
    return lines;
}

std::vector<TextLine> readText(const cv::Mat& upright, bool languageCorrection) {
    std::vector<TextLine> lines;
    for (const LineCrop& crop : findText(upright, languageCorrection)) {
        std::vector<TextLine> some = readLine(crop, languageCorrection);
        lines.insert(lines.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    return lines;
}

}  // namespace vision
