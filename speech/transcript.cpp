#include "speech/transcript.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "platform/system/failure.h"
#include "platform/system/format.h"

namespace Main {

namespace {

// nlohmann-json would write a NaN or an infinity as null without complaint.
void requireFinite(double time, const char* field, size_t index) {
    if (std::isfinite(time)) return;
    throw Failure("The transcript couldn't be encoded: the " + std::string(field) + " of word " +
                      std::to_string(index + 1) + " is " + fixed3(time) + ", which JSON cannot represent.",
                  "speech", 3);
}

}  // namespace

std::string encoded(const Output& output) {
    nlohmann::ordered_json words = nlohmann::ordered_json::array();
    for (size_t i = 0; i < output.words.size(); ++i) {
        const Word& word = output.words[i];
        requireFinite(word.start, "start", i);
        requireFinite(word.end, "end", i);
        words.push_back({{"text", word.text}, {"start", word.start}, {"end", word.end}});
    }
    nlohmann::ordered_json document = {{"language", output.language}, {"words", std::move(words)}};
    // Ill-formed UTF-8 becomes U+FFFD instead of failing: only times can fail.
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace Main
