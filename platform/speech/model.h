#pragma once

#include <string>

namespace speech {

// The files of one language's PocketSphinx model.
struct Model {
    std::string acoustic;    // folder of the acoustic model
    std::string language;    // n-gram language model
    std::string dictionary;  // pronunciation dictionary
};

// The installed model for a supported locale. Throws Failure saying how to
// install it when a file of it is missing or unreadable.
Model installedModel(const std::string& locale);

// The same, from a model folder laid out as Debian's pocketsphinx-en-us.
Model installedModel(const std::string& locale, const std::string& folder);

}  // namespace speech
