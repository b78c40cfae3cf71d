#include "platform/vision/ocr.h"

#include <memory>
#include <string>

#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "platform/system/failure.h"

namespace vision {

namespace {

std::unique_ptr<tesseract::TessBaseAPI> makeReader(bool languageCorrection) {
    // OpenMP at its default makes Tesseract several times slower on two cores.
    omp_set_num_threads(1);
    std::vector<std::string> names{"debug_file"}, values{"/dev/null"};
    if (!languageCorrection) {
        // Dictionary loading is fixed at Init; setting these later does nothing.
        names.insert(names.end(), {"load_system_dawg", "load_freq_dawg"});
        values.insert(values.end(), {"0", "0"});
    }
    auto reader = std::make_unique<tesseract::TessBaseAPI>();
    if (reader->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
        throw Failure("couldn't load the text recognizer's English model (tesseract-ocr-eng): rerun ./setup",
                      "vision", 1);
    reader->SetPageSegMode(tesseract::PSM_AUTO);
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

// Pixel box (top-left origin) to a normalised rectangle with its origin at the lower left.
Rect normalised(int left, int top, int right, int bottom, cv::Size size) {
    double w = size.width, h = size.height;
    return Rect{left / w, 1.0 - bottom / h, (right - left) / w, (bottom - top) / h};
}

// Light-on-dark areas (dark mode) turned dark-on-light: the background is
// estimated per area from a coarse median, which text strokes barely move.
cv::Mat darkOnLight(const cv::Mat& grey) {
    constexpr int coarse = 8;
    cv::Mat small, background;
    cv::resize(grey, small, cv::Size(std::max(1, grey.cols / coarse), std::max(1, grey.rows / coarse)), 0, 0,
               cv::INTER_AREA);
    cv::medianBlur(small, background, 5);
    cv::resize(background, background, grey.size(), 0, 0, cv::INTER_NEAREST);
    cv::Mat dark = background < 128, result = grey.clone();
    cv::Mat inverted = 255 - grey;
    inverted.copyTo(result, dark);
    return result;
}

std::vector<TextLine> linesOf(tesseract::TessBaseAPI& api, cv::Size size) {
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
            line.box = normalised(left, top, right, bottom, size);
        size_t cursor = 0;
        do {
            std::string symbol = takeText(it->GetUTF8Text(RIL_SYMBOL));
            size_t at = symbol.empty() ? std::string::npos : line.text.find(symbol, cursor);
            if (at == std::string::npos || !it->BoundingBox(RIL_SYMBOL, &left, &top, &right, &bottom)) continue;
            cursor = at + symbol.size();
            line.glyphs.push_back({at, cursor, normalised(left, top, right, bottom, size)});
        } while (!it->IsAtFinalElement(RIL_TEXTLINE, RIL_SYMBOL) && it->Next(RIL_SYMBOL));
        if (!line.text.empty()) lines.push_back(std::move(line));
    } while (it->Next(RIL_TEXTLINE));
    return lines;
}

}  // namespace

std::vector<TextLine> readText(const cv::Mat& uprightBgr, bool languageCorrection) {
    if (uprightBgr.cols < 4 || uprightBgr.rows < 4) return {};
    cv::Mat grey;
    cv::cvtColor(uprightBgr, grey, cv::COLOR_BGR2GRAY);
    grey = darkOnLight(grey);
    tesseract::TessBaseAPI& api = reader(languageCorrection);
    api.SetImage(grey.data, grey.cols, grey.rows, 1, static_cast<int>(grey.step));
    api.SetSourceResolution(96);
    if (api.Recognize(nullptr) != 0) throw Failure("text recognition failed", "vision", 2);
    std::vector<TextLine> lines = linesOf(api, grey.size());
    api.Clear();
    return lines;
}

}  // namespace vision
