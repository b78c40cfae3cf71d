/*
 * Gives speech tests their recordings and the means to score a transcript. Clips pair a WAV file
 * with the words of the text file beside it, normalised by plainWords so that they compare as
 * plain strings. Samples are read from and written to WAV bytes held in memory. The error rate and
 * the word matching both rest on one table of edit distances.
 */
#include "tests/speech/support/audio.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>

#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace speech_testing {

namespace {

void put32(std::string& bytes, uint32_t value) {
    // Lowest byte first, as WAV wants it on any host: 0x0102 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i) bytes += char((value >> (8 * i)) & 0xff);
}
void put16(std::string& bytes, uint16_t value) {
    bytes += char(value & 0xff);
    bytes += char(value >> 8);
}
uint32_t get32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    // Starts at the highest byte, the last one stored. The caller sees to it that four bytes
    // follow `at`.
    for (int i = 3; i >= 0; --i) value = (value << 8) | uint8_t(bytes[at + size_t(i)]);
    return value;
}

std::vector<std::int16_t> samplesOf(const std::string& bytes, size_t begin, size_t size) {
    // Halving rounds down, so an odd byte at the end is left out.
    std::vector<std::int16_t> samples(size / 2);
    std::memcpy(samples.data(), bytes.data() + begin, samples.size() * 2);
    return samples;
}

}  // namespace

std::vector<Clip> transcribedClips() {
    std::vector<Clip> clips;
    for (const auto& entry : std::filesystem::directory_iterator(testing_support::testdata(""))) {
        std::filesystem::path wav = entry.path();
        // replace_extension changes wav itself, so after this check it names the recording that is
        // pushed below.
        if (entry.path().extension() != ".txt" || !std::filesystem::exists(wav.replace_extension(".wav"))) continue;
        clips.push_back({wav.string(), plainWords(testing_support::readFile(entry.path().string()))});
    }
    // Directory iteration has no set order; sorting keeps runs alike.
    std::sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) { return a.path < b.path; });
    EXPECT_GE(clips.size(), 6u) << "the transcribed recordings are missing: run ./setup";
    return clips;
}

std::vector<std::int16_t> wavSamples(const std::string& path) {
    std::string bytes = testing_support::readFile(path);
    // The first chunk follows the 12 bytes of "RIFF", size and "WAVE". Each chunk has an 8-byte
    // header, its name and then its size.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = get32(bytes, at + 4);
        // A size larger than what is left of the file is cut to the bytes present.
        if (bytes.compare(at, 4, "data") == 0) return samplesOf(bytes, at + 8, std::min<size_t>(size, bytes.size() - at - 8));
        // Chunk bodies are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no data chunk in " << path;
    return {};
}

void writeWav(const std::string& path, const std::vector<std::int16_t>& samples, int rate, int channels) {
    uint32_t dataSize = uint32_t(samples.size() * 2);
    std::string bytes = "RIFF";
    // The RIFF size counts what follows it: 4 for "WAVE", 24 for the format chunk and 8 for the
    // data header, plus the samples.
    put32(bytes, 36 + dataSize);
    bytes += "WAVEfmt ";
    put32(bytes, 16);
    put16(bytes, 1);  // PCM
    put16(bytes, uint16_t(channels));
    put32(bytes, uint32_t(rate));
    // Bytes per second: 16000 Hz mono gives 32000. The next field is the bytes of one sample
    // across all channels.
    put32(bytes, uint32_t(rate * channels * 2));
    put16(bytes, uint16_t(channels * 2));
    put16(bytes, 16);
    bytes += "data";
    put32(bytes, dataSize);
    bytes.append(reinterpret_cast<const char*>(samples.data()), dataSize);
    testing_support::writeFile(path, bytes);
}

std::vector<std::string> plainWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The added space closes a last word that the text itself does not end.
    for (char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
            word += char(std::tolower(static_cast<unsigned char>(c)));
        } else if (!std::isspace(static_cast<unsigned char>(c)) && c != '-') {
            // Other punctuation is skipped without ending the word: "U.S." gives "us", while
            // "well-known" gives two words.
            continue;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

namespace {

// Edit distances d[i][j] between the first i reference and j hypothesis words.
std::vector<std::vector<size_t>> distances(const std::vector<std::string>& reference,
                                           const std::vector<std::string>& hypothesis) {
    std::vector<std::vector<size_t>> d(reference.size() + 1, std::vector<size_t>(hypothesis.size() + 1));
    // Against an empty list, every word costs one deletion or insertion.
    for (size_t i = 0; i <= reference.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= hypothesis.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= reference.size(); ++i)
        for (size_t j = 1; j <= hypothesis.size(); ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
    return d;
}

}  // namespace

double wordErrorRate(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis) {
    // Divided by the reference length, which must not be zero. "a x c d" against "a b c" has
    // distance 2, so 2/3; many extra words can take the rate above 1.
    return double(distances(reference, hypothesis)[reference.size()][hypothesis.size()]) / double(reference.size());
}

std::vector<std::pair<size_t, size_t>> matchedWords(const std::vector<std::string>& reference,
                                                     const std::vector<std::string>& hypothesis) {
    auto d = distances(reference, hypothesis);
    std::vector<std::pair<size_t, size_t>> pairs;
    size_t i = reference.size(), j = hypothesis.size();
    // Walks back from the far corner along steps that explain each distance, the diagonal first.
    // For "a b c" and "a c" it pairs c with c, drops b, then pairs a with a: (0,0) and (2,1).
    // Words left when one side runs out have no partner.
    while (i > 0 && j > 0) {
        bool same = reference[i - 1] == hypothesis[j - 1];
        if (d[i][j] == d[i - 1][j - 1] + (same ? 0 : 1)) {
            if (same) pairs.emplace_back(i - 1, j - 1);
            --i, --j;
        } else if (d[i][j] == d[i - 1][j] + 1) {
            --i;
        } else {
            --j;
        }
    }
    // The pairs were found last to first.
    std::reverse(pairs.begin(), pairs.end());
    return pairs;
}

}  // namespace speech_testing
