/*
 * Runs tools on difficult input and checks how they end. everyMatteMode supplies the argument
 * lists, runLeavingNoTemporaries runs one of them with its own temporary folder, and
 * expectCleanEnd judges the outcome. The temporary folder is set through this process's
 * environment, so such runs must not overlap with other threads that use it.
 */
#include "tests/tools/clean_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace tools_test {

std::vector<std::vector<std::string>> everyMatteMode(const std::string& input, const std::string& folder) {
    return {{"video", input, folder + "/out.mov"},
            {"video", input, folder + "/kept.mov", "keep=0:0.5,0.5"},
            {"image", input, folder + "/out.png"},
            {"subjects", input, "0.5", folder + "/subjects"},
            {"look", input, "0,0.5"},
            {"faces", input, folder + "/faces.json", "0.5"},
            {"text", input}};
}

// A fatal failure here leaves only this function, so the calling test goes on with its next check.
void expectCleanEnd(const testing_support::Outcome& outcome, const std::string& what) {
    ASSERT_TRUE(outcome.status == 0 || outcome.status == 1) << what << " ended by a signal or status "
                                                            << outcome.status << ":\n" << outcome.err;
    if (outcome.status == 0) {
        EXPECT_EQ(outcome.err, "") << what;
    } else {
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << what << ":\n" << outcome.err;
        EXPECT_EQ(outcome.err.back(), '\n') << what;
    }
}

testing_support::Outcome runLeavingNoTemporaries(const std::string& program,
                                                 const std::vector<std::string>& arguments,
                                                 const std::string& temporaryFolder) {
    // An existing folder is accepted, so one folder can serve many runs. Anything already in it
    // would count as left behind.
    std::filesystem::create_directories(temporaryFolder);
    // The old value is copied because setenv may invalidate the pointer from getenv. An empty
    // optional means the variable was unset, which differs from set but empty.
    std::optional<std::string> saved;
    if (const char* value = std::getenv("TMPDIR")) saved = value;
    setenv("TMPDIR", temporaryFolder.c_str(), 1);
    testing_support::Outcome outcome = testing_support::run(program, arguments);
    if (saved)
        setenv("TMPDIR", saved->c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(namesIn(temporaryFolder), std::vector<std::string>{}) << testing::PrintToString(arguments);
    return outcome;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    // With an error code, a missing folder yields no entries instead of an exception. The names
    // are sorted because directory order is unspecified.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tools_test
