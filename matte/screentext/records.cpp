/*
 * Turns recognised lines into JSON records holding the text, its box and the byte range and box of
 * each word that has one.
 */
#include "matte/screentext/records.h"

#include "platform/system/words.h"

namespace TextReader {

std::array<double, 4> topLeftBox(const vision::Rect& rect) {
    // The top edge is measured from above: y 0.7 and height 0.1 reach up to 0.8, so the new y is
    // 0.2.
    return {rect.x, 1.0 - rect.maxY(), rect.width, rect.height};
}

nlohmann::json lineRecord(const vision::TextLine& line) {
    nlohmann::json words = nlohmann::json::array();
    for (const ByteRange& word : wordRanges(line.text)) {
        std::optional<vision::Rect> box = vision::boxOf(line, word.start, word.end);
        if (!box) continue;
        words.push_back({{"start", word.start}, {"end", word.end}, {"b", topLeftBox(*box)}});
    }
    return {{"text", line.text}, {"b", topLeftBox(line.box)}, {"words", std::move(words)}};
}

nlohmann::json lineRecords(const std::vector<vision::TextLine>& lines) {
    nlohmann::json records = nlohmann::json::array();
    for (const vision::TextLine& line : lines) records.push_back(lineRecord(line));
    return records;
}

}  // namespace TextReader
