#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace speech_testing {

// A real recording of read speech and what is said in it, in lower-case words.
struct Clip {
    std::string path;
    std::vector<std::string> transcript;
};

// The recordings with transcripts that setup gathers (LibriVox clips and
// others, 16 kHz mono WAV), by name order.
std::vector<Clip> transcribedClips();

// The samples of the data chunk of a 16-bit WAV file.
std::vector<std::int16_t> wavSamples(const std::string& path);

// Writes 16-bit PCM as a WAV file.
void writeWav(const std::string& path, const std::vector<std::int16_t>& samples, int rate, int channels);

// Words of a text, lower case, without punctuation.
std::vector<std::string> plainWords(const std::string& text);

// Word error rate of a hypothesis against a reference.
double wordErrorRate(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis);

// Pairs (reference index, hypothesis index) of equal words on a minimal
// edit-distance alignment.
std::vector<std::pair<size_t, size_t>> matchedWords(const std::vector<std::string>& reference,
                                                     const std::vector<std::string>& hypothesis);

}  // namespace speech_testing
