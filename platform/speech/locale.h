#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace speech {

// On-device transcription runs wherever this engine is built in.
bool isAvailable();

// The user's locale as an identifier ("de_DE" for LANG=de_DE.UTF-8): the first
// non-empty of LC_ALL, LC_MESSAGES and LANG; "en-US" when none is set or it is
// the C or POSIX locale.
std::string userLocaleIdentifier();

// The locale the engine transcribes for an identifier: "en-US" for any English
// one ("en", "en-GB", "en_US.UTF-8"), none for other languages.
std::optional<std::string> supportedLocale(std::string_view identifier);

}  // namespace speech
