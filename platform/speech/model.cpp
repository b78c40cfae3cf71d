/*
 * Builds the paths of a speech model under a folder and returns them only once each file checked
 * has proved to be a readable regular file.
 */
#include "platform/speech/model.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/failure.h"

namespace speech {

namespace {

// What ps_init reads from the acoustic model folder; checked first because a
// missing file there makes PocketSphinx end the process.
constexpr const char* acousticFiles[] = {
    "feat.params", "mdef", "means", "variances", "transition_matrices", "sendump", "noisedict",
};

void require(const std::string& path, const std::string& locale) {
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file passes. A folder or an unreadable
    // file is reported as missing too.
    if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), R_OK) == 0) return;
    throw Failure("The speech model for " + locale + " isn't installed (" + path +
                      " is missing). Run ./setup again: it installs Debian's pocketsphinx-en-us.",
                  "speech", 1);
}

}  // namespace

Model installedModel(const std::string& locale) { return installedModel(locale, VANTRY_POCKETSPHINX_MODEL); }

// The locale only goes into the error message; the paths are the en-us ones whatever it says.
Model installedModel(const std::string& locale, const std::string& folder) {
    Model model{folder + "/en-us", folder + "/en-us.lm.bin", folder + "/cmudict-en-us.dict"};
    for (const char* file : acousticFiles) require(model.acoustic + "/" + file, locale);
    require(model.language, locale);
    require(model.dictionary, locale);
    return model;
}

}  // namespace speech
