#pragma once

#include <string>
#include <vector>

namespace Main {

// One transcribed word and where it lies in the audio, in seconds.
struct Word {
    std::string text;
    double start = 0;
    double end = 0;
};

// The transcript of one run.
struct Output {
    std::string language;
    std::vector<Word> words;
};

// The transcript as compact one-line JSON. Throws Failure when a time is not a
// finite number, which JSON cannot carry.
std::string encoded(const Output& output);

}  // namespace Main
