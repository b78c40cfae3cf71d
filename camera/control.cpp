/*
 * Reads the control lines of a running recording from stdin and trims them, so that callers can
 * compare whole words. Blanks are matched as whole UTF-8 sequences, never byte by byte.
 */
#include "camera/control.h"

#include <iostream>

namespace CameraTool {

namespace {

// Tab and the Zs characters: U+0020, U+00A0, U+1680, U+2000…U+200A, U+202F,
// U+205F, U+3000.
constexpr std::string_view blanks[] = {
    "\t",           " ",            "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// The byte length of the blank found, or 0, which ends the loop in trimmed. No entry begins with
// another, so the table's order does not matter.
size_t blankAtStart(std::string_view text) {
    for (std::string_view blank : blanks)
        if (text.starts_with(blank)) return blank.size();
    return 0;
}

size_t blankAtEnd(std::string_view text) {
    for (std::string_view blank : blanks)
        if (text.ends_with(blank)) return blank.size();
    return 0;
}

}  // namespace

std::string trimmed(std::string_view text) {
    while (size_t size = blankAtStart(text)) text.remove_prefix(size);
    while (size_t size = blankAtEnd(text)) text.remove_suffix(size);
    return std::string(text);
}

std::optional<std::string> readControlLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    // Must come before the trimming: a carriage return is not among the blanks and would shield
    // those before it.
    if (line.ends_with('\r')) line.pop_back();
    return trimmed(line);
}

}  // namespace CameraTool
