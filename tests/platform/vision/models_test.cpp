#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/vision/onnx_model.h"
#include "platform/vision/optimised_form.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

// Copies of an installed tree (bin, lib, share/vantry/models) with some model
// files broken: the engine must name the model and say how to restore it, and
// must never need the form optimised for this machine.
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const fs::path built = fs::path(VANTRY_BIN_DIR).parent_path();
// File names and their bytes; no bytes: the file is left out.
using Files = std::map<std::string, std::optional<std::string>>;

// The probe in a tree whose models link to the built ones, except `replaced`.
// Where it makes an optimised form in the user's cache, that cache is the
// build tree's, so that the form is made once.
std::string installWith(const TempDir& root, const Files& replaced) {
    setenv("XDG_CACHE_HOME", (built / "test-cache").c_str(), 1);
    fs::path models = fs::path(root.path()) / "share/vantry/models";
    fs::create_directories(fs::path(root.path()) / "bin");
    fs::create_directories(models);
    fs::create_symlink(built / "lib", fs::path(root.path()) / "lib");
    for (const fs::directory_entry& entry : fs::directory_iterator(built / "share/vantry/models")) {
        std::string name = entry.path().filename();
        if (!replaced.count(name)) fs::create_symlink(entry.path(), models / name);
    }
    for (const auto& [name, bytes] : replaced)
        if (bytes) testing_support::writeFile((models / name).string(), *bytes);
    std::string probe = root / "bin/vision_model_probe";
    fs::copy_file(fs::path(VANTRY_BIN_DIR) / "vision_model_probe", probe);
    return probe;
}

const Files noOptimisedIsnet = {{"isnet.optimised.machine", std::nullopt}};

Files with(Files files, const Files& more) {
    files.insert(more.begin(), more.end());
    return files;
}

TEST(Models, ABrokenModelIsNamedWithItsRemedy) {
    struct Case {
        Files files;
        const char* says;
    };
    const Case cases[] = {
        {with(noOptimisedIsnet, {{"isnet.onnx", "not a model at all"}}), "isnet.onnx cannot be loaded"},
        {with(noOptimisedIsnet, {{"isnet.onnx.data", std::nullopt}}), "isnet.onnx cannot be loaded"},
        {{{"isnet.onnx", std::nullopt}}, "isnet.onnx is missing"},
        {{{"nanodet.onnx", std::nullopt}}, "nanodet.onnx is missing"},
        {{{"blazeface-back.onnx", "not a model at all"}}, "blazeface-back.onnx cannot be loaded"},
    };
    for (const Case& c : cases) {
        TempDir root;
        testing_support::Outcome outcome = testing_support::run(installWith(root, c.files), {});
        EXPECT_EQ(outcome.status, 1) << c.says;
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find(std::string("the vision model ") + c.says), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("rerun ./setup"), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << "nothing else printed:\n" << outcome.err;
    }
}

// The optimised form is a shortcut only: made for another machine, or broken,
// the model itself serves.
TEST(Models, AnOptimisedFormThatDoesNotFitIsPassedOver) {
    const Files cases[] = {
        {{"isnet.optimised.machine", "onnxruntime 1.29.0\nmodel name\t: another processor\n"},
         {"isnet.optimised.onnx", "not a model at all"}},
        {{"isnet.optimised.onnx", "not a model at all"}},
        {{"isnet.optimised.onnx.data", std::nullopt}},
    };
    for (const auto& files : cases) {
        TempDir root;
        testing_support::Outcome outcome = testing_support::run(installWith(root, files), {});
        EXPECT_EQ(outcome.status, 0) << files.begin()->first << ": " << outcome.err;
        EXPECT_EQ(outcome.out + outcome.err, "");
    }
}

TEST(Models, TheInstalledModelsWork) {
    testing_support::Outcome outcome = testing_support::run(fs::path(VANTRY_BIN_DIR) / "vision_model_probe", {});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out + outcome.err, "");
}

// The build made IS-Net's optimised form for this machine, and loading maps its weights.
TEST(Models, TheOptimisedFormMadeHereIsUsed) {
    const fs::path model = fs::path(vision::modelFolder()) / "isnet.onnx";
    vision::OptimisedForm form = vision::optimisedForm(model);
    ASSERT_TRUE(vision::usable(form, model));

    std::optional<vision::OnnxModel> isnet;
    isnet.emplace("isnet.onnx");
    EXPECT_NE(testing_support::readFile("/proc/self/maps").find(form.weights.string()), std::string::npos);
}

}  // namespace
