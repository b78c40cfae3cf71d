#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

// Scoring of read lines against the true text of a corpus document, for the
// text benches (one thread).
namespace true_text {

// The text with runs of spaces and tabs as one space and none at the end.
std::string squeezed(const std::string& text);

// The characters of UTF-8 text: a misread quote (' read as ’) is one error,
// not the three its bytes would make. A stray byte counts as a character.
std::u32string charactersOf(const std::string& text);

// The non-empty lines of the files in the folder (names joined by "+"),
// spaces squeezed, leading spaces dropped.
std::vector<std::string> linesOf(const std::string& folder, const std::string& files);

struct Errors {
    double characters = 0, words = 0;  // error rates
};

// A line read against the document line it fits best: what the line leaves
// out of it before and after is free, so a column of a line costs nothing.
class Scorer {
public:
    explicit Scorer(const std::vector<std::string>& truth);

    Errors score(const std::string& read);

    // The lines of `lines` that no text read gives whole with fewer
    // character edits than `nearlyRight` of the line's length, in their order.
    static std::vector<std::string> missed(const std::vector<std::string>& lines, const std::set<std::string>& reads,
                                           double nearlyRight);

    // The text read with the fewest edits into `line` (as a stretch of it: a cut read is near).
    static std::string nearest(const std::set<std::string>& reads, const std::string& line);

private:
    struct Line {
        std::u32string characters;
        std::vector<std::string> words;
    };
    std::vector<Line> truth_;
    std::map<std::string, Errors> scores_;  // by squeezed text
};

}  // namespace true_text
