/*
 * Measures how close recognised text comes to the true text, by edit distance over characters and
 * over words. Text is squeezed and decoded to code points first, so spacing and multi-byte letters
 * don't distort the counts. Scoring asks how well a read fits inside some true line, so a fragment
 * isn't punished for being short; the search for missed lines compares whole lines instead. Scores
 * are remembered per squeezed text.
 */
#include "bench/true_text.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace true_text {

namespace {

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Edits that turn `read` into a stretch of `truth`: what is missing from the
// truth before and after is free, so a column of a line costs nothing more.
template <typename Sequence>
int editsInto(const Sequence& read, const Sequence& truth) {
    // The row of zeros lets a match start anywhere in the truth at no cost, and the minimum over
    // the last row lets it end anywhere: "cat" into "a cat sat" costs 0.
    std::vector<int> row(truth.size() + 1, 0), next(truth.size() + 1);
    for (size_t i = 1; i <= read.size(); ++i) {
        next[0] = int(i);
        for (size_t j = 1; j <= truth.size(); ++j)
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (read[i - 1] == truth[j - 1] ? 0 : 1)});
        std::swap(row, next);
    }
    return *std::min_element(row.begin(), row.end());
}

// Plain edit distance between two whole sequences, where leftovers at either end count: "cat"
// against "a cat sat" costs 6.
template <typename Sequence>
int edits(const Sequence& a, const Sequence& b) {
    std::vector<int> row(b.size() + 1), next(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = int(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        next[0] = int(i);
        for (size_t j = 1; j <= b.size(); ++j)
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(row, next);
    }
    return row[b.size()];
}

}  // namespace

std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A blank is added just between other characters, so leading blanks vanish and a run of
        // tabs and spaces becomes one space.
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::u32string charactersOf(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The high bits of the first byte give the sequence length. For bytes C3 A9 the length is
        // 2, the mask 0x1f leaves 3, and 3 << 6 | 0x29 gives E9, the letter é.
        const size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 1;
        char32_t c = length == 1 ? lead : lead & (0x3f >> (length - 1));
        bool whole = i + length <= text.size();
        for (size_t k = 1; whole && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            whole = next >> 6 == 2;
            c = c << 6 | (next & 0x3f);
        }
        // A broken or cut-off sequence yields its first byte as a character and moves on by one
        // byte, so bad input neither stops the loop nor swallows what follows.
        out += whole ? c : char32_t(lead);
        i += whole ? length : 1;
    }
    return out;
}

// `files` holds names joined by '+'. Blank lines are dropped, and a file that can't be opened adds
// no lines.
std::vector<std::string> linesOf(const std::string& folder, const std::string& files) {
    std::vector<std::string> lines;
    std::istringstream names(files);
    for (std::string name; std::getline(names, name, '+');) {
        std::ifstream in(folder + "/" + name);
        for (std::string line; std::getline(in, line);)
            if (!squeezed(line).empty()) lines.push_back(squeezed(line.substr(line.find_first_not_of(' '))));
    }
    return lines;
}

Scorer::Scorer(const std::vector<std::string>& truth) {
    for (const std::string& line : truth) truth_.push_back({charactersOf(line), wordsOf(line)});
}

Errors Scorer::score(const std::string& readText) {
    const std::string squeezedRead = squeezed(readText);
    auto known = scores_.find(squeezedRead);
    if (known != scores_.end()) return known->second;
    const std::u32string read = charactersOf(squeezedRead);
    // The worst score, kept when the read is empty or no line fits better.
    Errors best{1, 1};
    if (!read.empty()) {
        const std::vector<std::string> readWords = wordsOf(squeezedRead);
        for (const Line& line : truth_) {
            // A line under half the read's length is passed over: a read of 20 characters needs a
            // line of at least 10.
            if (line.characters.size() * 2 < read.size()) continue;
            double c = double(editsInto(read, line.characters)) / double(read.size());
            if (c < best.characters) {
                // The word error is taken from the line with the best character fit, not minimised
                // separately; on a tie the earlier line stays.
                best.characters = c;
                best.words = readWords.empty() ? 1 : double(editsInto(readWords, line.words)) / double(readWords.size());
            }
        }
    }
    return scores_[squeezedRead] = best;
}

std::vector<std::string> Scorer::missed(const std::vector<std::string>& lines, const std::set<std::string>& reads,
                                        double nearlyRight) {
    std::vector<std::u32string> texts;
    for (const std::string& read : reads) texts.push_back(charactersOf(read));
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        const std::u32string characters = charactersOf(line);
        // Exact matches skip the distance work, but need `lines` squeezed in the same way as
        // `reads`.
        bool found = reads.count(line) > 0;
        // Lengths must be within a ratio of 8 to 10: a line of 100 characters is compared with
        // reads of 80 to 125. The difference in length is itself a lower bound on the edits, so
        // this drops no match while nearlyRight is at most 0.2. At 0.1 that line allows 9 edits,
        // and a line of 10 characters none.
        for (auto it = texts.begin(); !found && it != texts.end(); ++it)
            if (it->size() * 10 >= characters.size() * 8 && it->size() * 8 <= characters.size() * 10)
                found = edits(*it, characters) < nearlyRight * double(characters.size());
        if (!found) out.push_back(line);
    }
    return out;
}

std::string Scorer::nearest(const std::set<std::string>& reads, const std::string& lineText) {
    const std::u32string line = charactersOf(lineText);
    std::string best;
    double fewest = 2;
    for (const std::string& readText : reads) {
        const std::u32string read = charactersOf(readText);
        if (read.empty()) continue;
        // The shortfall in length is added because editsInto forgives it: a perfect 4-character
        // piece of a 40-character line costs 36 / 40 = 0.9, so tiny fragments don't win. Costs
        // never exceed 1, so the starting value of 2 loses to the first non-empty read.
        const double cost = double(editsInto(read, line) + int(std::max(line.size(), read.size()) - read.size())) /
                            double(std::max(line.size(), read.size()));
        if (cost < fewest) fewest = cost, best = readText;
    }
    return best;
}

}  // namespace true_text
