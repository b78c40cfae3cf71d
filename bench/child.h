#pragma once

#include <string>
#include <vector>

namespace bench {

struct Finished {
    int status = -1;
    double seconds = 0;     // wall clock
    double processor = 0;   // user and system time of the child
    std::string out;     // standard output; standard error is dropped
};

// Runs a program of the build (no shell) and times it.
Finished runTimed(const std::string& program, const std::vector<std::string>& arguments);

// Counts the lines of the text that begin with the word.
int linesStartingWith(const std::string& text, const std::string& word);

}  // namespace bench
