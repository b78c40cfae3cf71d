#include "platform/vision/ocr.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "platform/system/failure.h"

namespace vision {

namespace {

// Lines lower than this (pixels) are read enlarged to about readHeight.
constexpr int smallLine = 24;
// Nothing lower than this is legible; layout finds such slivers at panel edges.
constexpr int thinnest = 6;
// Areas smaller than this hold no line of text.
const cv::Size minimumArea(16, 8);
constexpr double readHeight = 36;

std::unique_ptr<tesseract::TessBaseAPI> makeReader(bool languageCorrection) {
    // Tesseract's LSTM asks OpenMP for several threads per line whatever
    // omp_set_num_threads says; on two cores that is 3 to 5 times slower than
    // one thread. With no active parallel levels every region runs on one.
    omp_set_max_active_levels(0);
    // Leptonica, under Tesseract, prints its warnings to stderr.
    setMsgSeverity(L_SEVERITY_NONE);
    // Light-on-dark text is inverted before reading, so Tesseract's own second
    // try on inverted lines would only double the work.
    std::vector<std::string> names{"debug_file", "tessedit_do_invert"}, values{"/dev/null", "0"};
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

tesseract::TessBaseAPI& reader(bool languageCorrection) {
    static std::unique_ptr<tesseract::TessBaseAPI> corrected, literal;
    std::unique_ptr<tesseract::TessBaseAPI>& slot = languageCorrection ? corrected : literal;
    if (!slot) slot = makeReader(languageCorrection);
    return *slot;
}

std::string takeText(char* text) {
    std::string result = text ? text : "";
    delete[] text;
    while (!result.empty() && (result.back() == '\n' || result.back() == ' ')) result.pop_back();
    return result;
}

// Where the background is dark (dark mode): a wide median at half size, from
// which text strokes vanish while panel edges stay put.
cv::Mat darkBackground(const cv::Mat& grey) {
    cv::Mat half, background;
    cv::resize(grey, half, cv::Size(std::max(1, grey.cols / 2), std::max(1, grey.rows / 2)), 0, 0, cv::INTER_AREA);
    cv::medianBlur(half, background, 21);
    cv::Mat dark = background < 128;
    cv::resize(dark, dark, grey.size(), 0, 0, cv::INTER_NEAREST);
    return dark;
}

// One connected area of one background polarity, as dark text on white: its
// text never shares a line with text of the other polarity.
struct Area {
    cv::Rect box;
    cv::Mat image;
};

std::vector<Area> areasOf(const cv::Mat& grey) {
    cv::Mat dark = darkBackground(grey);
    cv::Mat inverted = 255 - grey;
    std::vector<Area> areas;
    for (bool darkArea : {false, true}) {
        cv::Mat polarity = darkArea ? dark : dark == 0, labels, stats, centres;
        int count = cv::connectedComponentsWithStats(polarity, labels, stats, centres, 4, CV_32S);
        for (int i = 1; i < count; ++i) {
            cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                         stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
            if (box.height < minimumArea.height || box.width < minimumArea.width) continue;
            // The edge of an area is only known to a pixel or two: leave it blank
            // rather than show a bar of the other polarity.
            cv::Mat inside = labels(box) == i;
            cv::erode(inside, inside, cv::getStructuringElement(cv::MORPH_RECT, {5, 5}));
            Area area{box, (darkArea ? inverted : grey)(box).clone()};
            area.image.setTo(255, inside == 0);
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

// Maps boxes of a (possibly enlarged) crop back to the picture, normalised
// with the origin at the lower left.
struct Frame {
    cv::Point2d offset;
    double scale;
    cv::Size picture;

    Rect normalised(int left, int top, int right, int bottom) const {
        double w = picture.width, h = picture.height;
        double x0 = offset.x + left / scale, x1 = offset.x + right / scale;
        double y0 = offset.y + top / scale, y1 = offset.y + bottom / scale;
        return Rect{x0 / w, 1.0 - y1 / h, (x1 - x0) / w, (y1 - y0) / h};
    }
};

// The lines the reader has recognised, glyphs with their byte ranges.
std::vector<TextLine> linesOf(tesseract::TessBaseAPI& api, const Frame& frame) {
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
            line.box = frame.normalised(left, top, right, bottom);
        size_t cursor = 0;
        do {
            std::string symbol = takeText(it->GetUTF8Text(RIL_SYMBOL));
            size_t at = symbol.empty() ? std::string::npos : line.text.find(symbol, cursor);
            if (at == std::string::npos || !it->BoundingBox(RIL_SYMBOL, &left, &top, &right, &bottom)) continue;
            cursor = at + symbol.size();
            line.glyphs.push_back({at, cursor, frame.normalised(left, top, right, bottom)});
        } while (!it->IsAtFinalElement(RIL_TEXTLINE, RIL_SYMBOL) && it->Next(RIL_SYMBOL));
        if (!line.text.empty()) lines.push_back(std::move(line));
    } while (it->Next(RIL_TEXTLINE));
    return lines;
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

// Reads one line from its crop with a small margin, enlarged when its text is small.
std::vector<TextLine> readLine(tesseract::TessBaseAPI& api, const Area& area, const cv::Rect& line,
                               cv::Size picture) {
    const cv::Mat& grey = area.image;
    int margin = std::max(2, line.height / 4);
    cv::Rect crop = cv::Rect(line.x - 2 * margin, line.y - margin, line.width + 4 * margin, line.height + 2 * margin) &
                    cv::Rect(0, 0, grey.cols, grey.rows);
    double scale = line.height < smallLine ? std::min(3.0, readHeight / std::max(1, line.height)) : 1.0;
    cv::Mat image = grey(crop);
    if (scale > 1) cv::resize(image, image, cv::Size(), scale, scale, cv::INTER_CUBIC);
    else image = image.clone();
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    setImage(api, image);
    if (api.Recognize(nullptr) != 0) throw Failure("text recognition failed", "vision", 2);
    return linesOf(api, Frame{cv::Point2d(area.box.x + crop.x, area.box.y + crop.y), scale, picture});
}

}  // namespace

std::vector<TextLine> readText(const cv::Mat& uprightBgr, bool languageCorrection) {
    if (uprightBgr.cols < 4 || uprightBgr.rows < 4) return {};
    cv::Mat grey;
    cv::cvtColor(uprightBgr, grey, cv::COLOR_BGR2GRAY);
    tesseract::TessBaseAPI& api = reader(languageCorrection);
    std::vector<TextLine> lines;
    for (const Area& area : areasOf(grey)) {
        for (const cv::Rect& line : findLines(api, area.image)) {
            std::vector<TextLine> read = readLine(api, area, line, grey.size());
            lines.insert(lines.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
        }
    }
    api.Clear();
    return lines;
}

}  // namespace vision
