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
    explicit Scorer(std::vector<std::string> truth) : truth_(std::move(truth)) {}

    Errors score(const std::string& read);

    // The share of `lines` that some text read gives whole with fewer
    // character edits than `nearlyRight` of the line's length.
    static double coverage(const std::vector<std::string>& lines, const std::set<std::string>& reads,
                           double nearlyRight);

private:
    std::vector<std::string> truth_;
    std::map<std::string, Errors> scores_;  // by squeezed text
};

}  // namespace true_text
