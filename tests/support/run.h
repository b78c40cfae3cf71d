#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct Outcome {
    int status = -1;  // exit status, or -1 when killed by a signal
    std::string out, err;
    long peakKilobytes = 0;  // the program's largest resident size
};

// Runs the program with the arguments (no shell), feeding `input` on its stdin,
// and waits for it.
Outcome run(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& input = "");

// A program of the build: VANTRY_BIN_DIR/name.
std::string tool(const std::string& name);

// Runs a helper command such as ffmpeg and fails the test when it does not exit 0.
void mustRun(const std::string& program, const std::vector<std::string>& arguments);

// Lines of a text, without their line feeds.
std::vector<std::string> lines(const std::string& text);

// A file of the real test media installed by setup.
std::string testdata(const std::string& name);

}  // namespace testing_support
