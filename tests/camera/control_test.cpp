/*
 * Checks how the tool's control lines are cleaned and read. Trimming is tested directly on a table
 * of strings; reading needs a stdin of its own, so it runs in a child process that echoes what it
 * got.
 */
#include "camera/control.h"

#include <gtest/gtest.h>

#include <iostream>

#include "tests/platform/capture/support/child.h"

namespace {

using namespace std::chrono_literals;

TEST(ControlLine, TrimsTabsAndUnicodeSpaceSeparators) {
    const struct {
        const char* raw;
        const char* trimmed;
    } cases[] = {
        {"pause", "pause"},
        {"  pause", "pause"},
        {"pause\t", "pause"},
        {"\t \xC2\xA0stop\xE3\x80\x80 ", "stop"},           // no-break space, ideographic space
        {"\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xAFstop\xE2\x81\x9F", "stop"},  // en quad, hair, narrow, math spaces
        {"\xE1\x9A\x80resume", "resume"},                    // ogham space mark
        {"pause now", "pause now"},                          // inner space stays
        {"\xE2\x80\x8Bstop", "\xE2\x80\x8Bstop"},            // zero-width space is not Zs
        {"stop\n", "stop\n"},                                // line feeds are the reader's
        {"\xC2\xA0", ""},
        {"", ""},
    };
    // Many of these strings differ in invisible characters, so a failure prints the raw one with
    // escapes.
    for (const auto& c : cases) EXPECT_EQ(CameraTool::trimmed(c.raw), c.trimmed) << testing::PrintToString(c.raw);
}

TEST(ControlLine, ReadsLinesWithoutTheirEndsUntilEndOfInput) {
    // The brackets make empty lines and leftover blanks visible in the output.
    capture_testing::Child child([] {
        while (std::optional<std::string> line = CameraTool::readControlLine()) std::cout << "[" << *line << "]\n";
        std::cout << "end\n";
    });
    // Covers a carriage return before the line feed, an empty line, which must come back as an
    // empty string and not as the end of input, and a last line without a line feed, which must
    // not be lost.
    child.send("  pause\r\nresume\n\nstop\t\nlast without line feed");
    const capture_testing::Finished finished = child.finish(10s);
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(finished.out, "[pause]\n[resume]\n[]\n[stop]\n[last without line feed]\nend\n");
}

}  // namespace
