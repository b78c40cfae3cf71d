#include "platform/speech/locale.h"

#include <cctype>
#include <cstdlib>

namespace speech {

namespace {

constexpr std::string_view english = "en-US";

// The language subtag: everything before the region, codeset or modifier.
std::string_view language(std::string_view identifier) {
    return identifier.substr(0, identifier.find_first_of("-_.@"));
}

bool isEnglish(std::string_view language) {
    return language.size() == 2 && std::tolower(static_cast<unsigned char>(language[0])) == 'e' &&
           std::tolower(static_cast<unsigned char>(language[1])) == 'n';
}

}  // namespace

bool isAvailable() { return true; }

std::string userLocaleIdentifier() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string_view posix = value;
        std::string_view lang = language(posix);
        if (lang == "C" || lang == "POSIX") break;
        // A POSIX name's codeset and modifier are not part of a locale identifier.
        return std::string(posix.substr(0, posix.find_first_of(".@")));
    }
    return std::string(english);
}

std::optional<std::string> supportedLocale(std::string_view identifier) {
    if (isEnglish(language(identifier))) return std::string(english);
    return std::nullopt;
}

}  // namespace speech
