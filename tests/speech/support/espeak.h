#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace speech_testing {

// Speech synthesised by libespeak-ng, by default with the voice en-us+klatt,
// with the start of every word as the synthesiser placed it.
struct Spoken {
    std::vector<std::int16_t> samples;  // mono
    int rate = 0;
    struct Word {
        std::string text;
        double start = 0;  // seconds
    };
    std::vector<Word> words;
};

Spoken speak(const std::string& text, const std::string& voice = "en-us+klatt");

// Passages of everyday read prose, with sentence and comma pauses, on which
// word timing and pauses are checked.
const std::vector<std::string>& timingPassages();

}  // namespace speech_testing
