/*
 * Turns text lines and classifications into the JSON of one look, and parses the list of moments
 * to look at. Weak results are filtered out before sorting, and tags are cut to the limit only
 * after it, so the strongest ones survive.
 */
#include <algorithm>
#include <cmath>

#include "matte/front/number.h"
#include "matte/sampling/looker.h"
#include "platform/system/format.h"
#include "platform/system/json_text.h"

namespace Looker {

std::vector<double> moments(std::string_view times) {
    std::vector<double> result;
    while (!times.empty()) {
        size_t comma = times.find(',');
        std::string_view piece = times.substr(0, comma);
        // Without a comma the rest becomes empty, which ends the loop. "1,,x,2.5" gives 1 and 2.5.
        times = comma == std::string_view::npos ? std::string_view() : times.substr(comma + 1);
        std::optional<double> value = Matte::readNumber(piece);
        if (value && std::isfinite(*value) && *value >= 0) result.push_back(*value);
    }
    return result;
}

double rounded(float confidence) {
    // 0.456 becomes 46 hundredths and then the float nearest 0.46, so the widened double is not
    // exactly 0.46.
    float hundredths = std::round(confidence * 100.0f);
    return double(hundredths / 100.0f);
}

nlohmann::json lookResult(const std::vector<vision::TextLine>& lines,
                          const std::vector<vision::Classification>& classes) {
    // Points into the caller's vector, so sorting moves no text; the pointers are used only within
    // this call.
    std::vector<const vision::TextLine*> sure;
    for (const vision::TextLine& line : lines)
        if (line.confidence >= lineSure) sure.push_back(&line);
    // The recogniser's origin is at the bottom: a higher top edge has a larger maxY.
    std::stable_sort(sure.begin(), sure.end(),
                     [](const vision::TextLine* a, const vision::TextLine* b) { return a->box.maxY() > b->box.maxY(); });
    nlohmann::json texts = nlohmann::json::array();
    for (const vision::TextLine* line : sure) texts.push_back(line->text);

    std::vector<const vision::Classification*> tags;
    for (const vision::Classification& c : classes)
        if (c.confidence >= tagSure) tags.push_back(&c);
    // Stable, so equally confident tags keep the order they came in, also when the limit falls
    // between them.
    std::stable_sort(tags.begin(), tags.end(), [](const vision::Classification* a, const vision::Classification* b) {
        return a->confidence > b->confidence;
    });
    if (tags.size() > size_t(mostTags)) tags.resize(mostTags);
    nlohmann::json tagRecords = nlohmann::json::array();
    for (const vision::Classification* tag : tags)
        tagRecords.push_back({{"id", tag->identifier}, {"c", rounded(tag->confidence)}});
    return {{"lines", std::move(texts)}, {"tags", std::move(tagRecords)}};
}

std::string lookLine(double seconds, const nlohmann::json& result) {
    // The moment is printed with three decimals, so 2.5 starts the line as "look 2.500".
    return "look " + fixed3(seconds) + " " + jsonTextOr(result, "{}");
}

}  // namespace Looker
