/*
 * Checks that the installed en-US model resolves to real files, and that an incomplete model
 * folder is reported by the path that is missing. The failure cases point installedModel at
 * temporary folders. The model must be installed on the machine, since one of those folders is
 * built from links to it.
 */
#include "platform/speech/model.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/system/failure.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(SpeechModel, DebiansModelIsFound) {
    speech::Model model = speech::installedModel("en-US");
    EXPECT_TRUE(fs::is_regular_file(model.acoustic + "/mdef"));
    EXPECT_TRUE(fs::is_regular_file(model.language));
    EXPECT_TRUE(fs::is_regular_file(model.dictionary));
}

// Gives an empty string if nothing is thrown, which fails both expectations made on its result.
std::string failureOf(const std::string& folder) {
    try {
        speech::installedModel("en-US", folder);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

TEST(SpeechModel, AMissingFileSaysHowToInstall) {
    testing_support::TempDir temp;
    EXPECT_EQ(failureOf(temp / "none"), "The speech model for en-US isn't installed (" + temp / "none" +
                                            "/en-us/feat.params is missing). Run ./setup again: it installs "
                                            "Debian's pocketsphinx-en-us.");

    // Every file of the real model but the dictionary, which is a folder here.
    speech::Model real = speech::installedModel("en-US");
    fs::create_directories(temp / "copy/en-us");
    for (const auto& file : fs::directory_iterator(real.acoustic))
        fs::create_symlink(file.path(), temp / "copy/en-us/" + file.path().filename().string());
    fs::create_symlink(real.language, temp / "copy/en-us.lm.bin");
    // Something of the right name exists here, so only a check for a regular file reports it as
    // missing.
    fs::create_directory(temp / "copy/cmudict-en-us.dict");
    EXPECT_NE(failureOf(temp / "copy").find(temp / "copy/cmudict-en-us.dict is missing"), std::string::npos);
}

}  // namespace
