/*
 * Checks how a locale identifier maps to a supported recognition locale, and how the user's own
 * identifier is derived from the environment. The second test sets the process-wide locale
 * variables through a guard object that puts the earlier values back.
 */
#include "platform/speech/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

TEST(SpeechLocale, EveryEnglishIdentifierMapsToUsEnglish) {
    for (const char* identifier : {"en", "en-US", "en-GB", "en_US", "en_AU.UTF-8", "en_IN@euro", "EN", "En-gb"})
        EXPECT_EQ(speech::supportedLocale(identifier), "en-US") << identifier;
    // The language part must be exactly en: eng and enx merely begin with it, and nl-en has it in
    // second place.
    for (const char* identifier : {"xx", "de", "fr_FR.UTF-8", "", "e", "eng", "english", "-en", "enx", "C", "nl-en"})
        EXPECT_EQ(speech::supportedLocale(identifier), std::nullopt) << identifier;
}

// Sets the locale variables for one case and restores them afterwards.
class LocaleVariables {
public:
    LocaleVariables() {
        // The value is copied into a string because a later setenv can invalidate the pointer that
        // getenv returned.
        for (size_t i = 0; i < 3; ++i)
            if (const char* value = std::getenv(names[i])) saved[i] = value;
    }
    ~LocaleVariables() {
        for (size_t i = 0; i < 3; ++i) set(i, saved[i]);
    }
    void set(size_t i, const std::optional<std::string>& value) {
        if (value)
            setenv(names[i], value->c_str(), 1);
        else
            unsetenv(names[i]);
    }

private:
    static constexpr const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> saved[3];
};

TEST(SpeechLocale, UserLocaleComesFromTheFirstSetVariable) {
    using V = std::optional<std::string>;
    // An empty optional leaves a variable unset, and an empty string is passed over as well: "",
    // "", "sr_RS@latin" falls through to LANG and gives sr_RS. C and POSIX end the search with
    // en-US.
    const struct {
        V all, messages, lang;
        std::string identifier;
    } cases[] = {
        {{}, {}, {}, "en-US"},
        {{}, {}, "de_DE.UTF-8", "de_DE"},
        {{}, "fr_FR", "de_DE.UTF-8", "fr_FR"},
        {"en_GB.UTF-8", "fr_FR", "de_DE", "en_GB"},
        {"", "", "sr_RS@latin", "sr_RS"},
        {"C", "fr_FR", "de_DE", "en-US"},
        {{}, "POSIX", "de_DE", "en-US"},
        {{}, {}, "C.UTF-8", "en-US"},
        {"", {}, "", "en-US"},
    };
    for (const auto& c : cases) {
        LocaleVariables variables;
        variables.set(0, c.all);
        variables.set(1, c.messages);
        variables.set(2, c.lang);
        EXPECT_EQ(speech::userLocaleIdentifier(), c.identifier)
            << c.all.value_or("-") << " " << c.messages.value_or("-") << " " << c.lang.value_or("-");
    }
}

}  // namespace
