/*
 * Checks that control characters become visible escapes, so a message stays on one line. Newline,
 * return and tab get short escapes, the other control characters two hex digits.
 */
#include "platform/system/streams.h"

#include <gtest/gtest.h>

TEST(OneLine, EscapesControlCharactersAndKeepsTheRest) {
    const struct {
        std::string text, line;
    } cases[] = {
        {"no video in the file", "no video in the file"},
        {"", ""},
        {"unsupported locale en-US\nerror x", "unsupported locale en-US\\nerror x"},
        {"a\r\tb", "a\\r\\tb"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
        {"caf\u00e9 \xe4\xbd\xa0 \xff", "caf\u00e9 \xe4\xbd\xa0 \xff"},  // bytes above 0x7f stay
    };
    for (const auto& c : cases) EXPECT_EQ(streams::oneLine(c.text), c.line);
}
