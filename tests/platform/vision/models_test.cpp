#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

// A copy of an installed tree (bin, lib, share/vantry/models) with one model
// broken: the engine must name the model and say how to restore it.
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const fs::path built = fs::path(VANTRY_BIN_DIR).parent_path();

std::string installWithBrokenModel(const TempDir& root, const std::string& model, bool corrupt) {
    fs::create_directories(fs::path(root.path()) / "bin");
    fs::create_directories(fs::path(root.path()) / "share/vantry/models");
    fs::create_symlink(built / "lib", fs::path(root.path()) / "lib");
    for (const fs::directory_entry& entry : fs::directory_iterator(built / "share/vantry/models")) {
        fs::path copy = fs::path(root.path()) / "share/vantry/models" / entry.path().filename();
        if (entry.path().filename() != model) fs::create_symlink(entry.path(), copy);
        else if (corrupt) testing_support::writeFile(copy.string(), "not a model at all");
    }
    std::string probe = root / "bin/vision_model_probe";
    fs::copy_file(fs::path(VANTRY_BIN_DIR) / "vision_model_probe", probe);
    return probe;
}

TEST(Models, ABrokenModelIsNamedWithItsRemedy) {
    struct Case {
        const char* model;
        bool corrupt;
        const char* says;
    };
    for (const Case& c : {Case{"isnet.onnx", true, "cannot be loaded"}, Case{"nanodet.onnx", false, "is missing"},
                          Case{"blazeface-back.onnx", true, "cannot be loaded"}}) {
        TempDir root;
        testing_support::Outcome outcome = testing_support::run(installWithBrokenModel(root, c.model, c.corrupt), {});
        EXPECT_EQ(outcome.status, 1) << c.model;
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find(std::string("the vision model ") + c.model + " " + c.says), std::string::npos)
            << outcome.err;
        EXPECT_NE(outcome.err.find("rerun ./setup"), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << "nothing else printed:\n" << outcome.err;
    }
}

TEST(Models, TheInstalledModelsWork) {
    testing_support::Outcome outcome = testing_support::run(fs::path(VANTRY_BIN_DIR) / "vision_model_probe", {});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out + outcome.err, "");
}

}  // namespace
