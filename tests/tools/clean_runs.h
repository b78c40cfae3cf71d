#pragma once

#include <string>
#include <vector>

#include "tests/support/run.h"

// Checks shared by the tests that feed the tools odd input.
namespace tools_test {

// Every argument vector (after the program) that runs one mode of
// vantry-matte on the input, writing into the folder.
std::vector<std::vector<std::string>> everyMatteMode(const std::string& input, const std::string& folder);

// The run ended by itself with status 0 and nothing on stderr, or with
// status 1 and exactly one line on stderr.
void expectCleanEnd(const testing_support::Outcome& outcome, const std::string& what);

// Runs the program with TMPDIR set to the folder, which must stay empty.
testing_support::Outcome runLeavingNoTemporaries(const std::string& program,
                                                 const std::vector<std::string>& arguments,
                                                 const std::string& temporaryFolder);

// Names in the folder, sorted; empty when there is none.
std::vector<std::string> namesIn(const std::string& folder);

}  // namespace tools_test
