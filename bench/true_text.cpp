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
    std::vector<int> row(truth.size() + 1, 0), next(truth.size() + 1);
    for (size_t i = 1; i <= read.size(); ++i) {
        next[0] = int(i);
        for (size_t j = 1; j <= truth.size(); ++j)
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (read[i - 1] == truth[j - 1] ? 0 : 1)});
        std::swap(row, next);
    }
    return *std::min_element(row.begin(), row.end());
}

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
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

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

Errors Scorer::score(const std::string& readText) {
    const std::string read = squeezed(readText);
    auto known = scores_.find(read);
    if (known != scores_.end()) return known->second;
    Errors best{1, 1};
    if (!read.empty()) {
        const std::vector<std::string> readWords = wordsOf(read);
        for (const std::string& line : truth_) {
            if (line.size() * 2 < read.size()) continue;
            double c = double(editsInto(read, line)) / double(read.size());
            if (c < best.characters) {
                best.characters = c;
                best.words = readWords.empty() ? 1 : double(editsInto(readWords, wordsOf(line))) / double(readWords.size());
            }
        }
    }
    return scores_[read] = best;
}

double Scorer::coverage(const std::vector<std::string>& lines, const std::set<std::string>& reads,
                        double nearlyRight) {
    int covered = 0;
    for (const std::string& line : lines) {
        bool found = reads.count(line) > 0;
        for (auto it = reads.begin(); !found && it != reads.end(); ++it)
            if (it->size() * 10 >= line.size() * 8 && it->size() * 8 <= line.size() * 10)
                found = edits(*it, line) < nearlyRight * double(line.size());
        covered += found;
    }
    return lines.empty() ? 0 : double(covered) / double(lines.size());
}

}  // namespace true_text
