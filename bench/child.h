#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Finished {
    int status = -1;           // exit status, -1 when it could not start or was killed
    double seconds = 0;        // wall clock
    double processor = 0;      // user and system time of the child, all threads
    double peakMegabytes = 0;  // resident
    std::string out;           // standard output; standard error is dropped
};

// Runs a program (looked up on PATH unless it has a slash; no shell), its
// input empty, and times it.
Finished runTimed(const std::string& program, const std::vector<std::string>& arguments);

// Runs the work in a child process of its own, so its times and peak memory
// are its own, and times it.
Finished runForked(const std::function<void()>& work);

// User and system time of this process so far, all threads, seconds: unlike
// wall time it hardly changes when other work shares the machine.
double processorSeconds();

// User and system time of the children this process has waited for, seconds.
double waitedChildrenProcessorSeconds();

// Wall-clock seconds since the moment.
double secondsSince(std::chrono::steady_clock::time_point start);

// Counts the lines of the text that begin with the word.
int linesStartingWith(const std::string& text, const std::string& word);

}  // namespace bench
