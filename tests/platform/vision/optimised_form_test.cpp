/*
 * Checks the life of a cached optimised form: where it is placed, when it counts as usable, how a
 * stale one is replaced and which leftovers are cleared. A fixture copies a small model into a
 * temporary tree and points the cache there. The tests then take a form's paths from `cachedForm`,
 * have `loadSavingCachedForm` fill them and ask `usable` for the verdict. The cache location
 * travels through the process environment, so a fixture must exist before a form is asked for.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/vision/onnx_model.h"
#include "platform/vision/optimised_form.h"
#include "tests/support/temp_dir.h"

// The per-user cache of optimised forms, on a small model given a weights
// file of its own so that it counts as one worth caching.
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const fs::path builtModels = fs::path(VANTRY_BIN_DIR).parent_path() / "share/vantry/models";

// `root` must stay declared before `model`, whose path is built from it during initialisation.
struct CacheFixture {
    TempDir root;
    fs::path model;

    CacheFixture() : model(fs::path(root.path()) / "models/face.onnx") {
        fs::create_directories(model.parent_path());
        fs::copy_file(builtModels / "blazeface-front.onnx", model);
        testing_support::writeFile(model.string() + ".data", "");
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    }
    // Hidden names are listed too, so a leftover scratch folder shows up. The iterator throws if
    // the cache folder does not exist, so call this only once a form has been saved.
    std::vector<std::string> cacheEntries() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(root / "cache/vantry"))
            names.push_back(entry.path().filename());
        return names;
    }
};

TEST(OptimisedForm, TheFirstLoadCachesAFormThatLaterLoadsUse) {
    CacheFixture fixture;
    std::optional<vision::OptimisedForm> form = vision::cachedForm(fixture.model);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->model.parent_path().parent_path(), fs::path(fixture.root / "cache/vantry"));
    // `cachedForm` only says where the form belongs; nothing usable is there until the load below.
    EXPECT_FALSE(vision::usable(*form, fixture.model));

    vision::loadSavingCachedForm(fixture.model, *form);
    EXPECT_TRUE(vision::usable(*form, fixture.model));
    EXPECT_EQ(fixture.cacheEntries(), std::vector<std::string>{form->model.parent_path().filename()})
        << "no scratch folder stays behind";
    // Opening the cached graph directly keeps a fallback to the original model from hiding a form
    // that does not load.
    Ort::Session cached(vision::runtime(), form->model.c_str(), vision::sessionOptions());
    EXPECT_EQ(cached.GetOutputCount(), 4u);
}

// Whatever changed since the form was made, it is passed over, and the next
// first load replaces it.
TEST(OptimisedForm, AFormThatNoLongerFitsIsPassedOverAndReplaced) {
    struct Case {
        const char* change;
        std::function<void(const vision::OptimisedForm&, const fs::path&)> apply;
    };
    // Each change spoils one thing `usable` must notice: the form's weights, its graph, its
    // machine record, or the source model's own weights file, which grows from 0 to 3 bytes.
    const Case cases[] = {
        {"weights cut short", [](const vision::OptimisedForm& form, const fs::path&) { fs::resize_file(form.weights, 100); }},
        {"graph missing", [](const vision::OptimisedForm& form, const fs::path&) { fs::remove(form.model); }},
        {"made on another processor",
         [](const vision::OptimisedForm& form, const fs::path&) {
             std::string text = testing_support::readFile(form.machine);
             // Both names are 10 characters long, so the record keeps its size and only its
             // content differs. If the text were absent, `replace` would throw instead of letting
             // the case pass unchanged.
             testing_support::writeFile(form.machine, text.replace(text.find("model name"), 10, "model_name"));
         }},
        {"model replaced",
         [](const vision::OptimisedForm&, const fs::path& model) { testing_support::writeFile(model.string() + ".data", "new"); }},
    };
    for (const Case& c : cases) {
        CacheFixture fixture;
        vision::OptimisedForm form = *vision::cachedForm(fixture.model);
        vision::loadSavingCachedForm(fixture.model, form);
        c.apply(form, fixture.model);
        EXPECT_FALSE(vision::usable(form, fixture.model)) << c.change;

        vision::loadSavingCachedForm(fixture.model, form);
        EXPECT_TRUE(vision::usable(form, fixture.model)) << c.change;
        // The new form takes the old one's place rather than a second folder beside it.
        EXPECT_EQ(fixture.cacheEntries().size(), 1u) << c.change;
    }
}

// A run killed while making the form leaves its scratch folder; the next one
// that makes a form clears what is old, and leaves what another run may
// still be writing.
TEST(OptimisedForm, ScratchFoldersOfKilledRunsAreRemovedOnceOld) {
    CacheFixture fixture;
    vision::OptimisedForm form = *vision::cachedForm(fixture.model);
    const fs::path folder = form.model.parent_path();
    // Scratch folders sit beside the form's folder, named after it with a leading dot and a
    // six-character suffix: `abc` gives `.abc.a1b2c3`.
    const fs::path old = folder.parent_path() / ("." + folder.filename().string() + ".a1b2c3");
    const fs::path recent = folder.parent_path() / ("." + folder.filename().string() + ".d4e5f6");
    for (const fs::path& scratch : {old, recent}) {
        fs::create_directories(scratch);
        testing_support::writeFile(scratch / "face.optimised.onnx.data", "half");
    }
    // Set after the file is written, because creating an entry in the folder would renew its time.
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(2));

    vision::loadSavingCachedForm(fixture.model, form);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(vision::usable(form, fixture.model));
}

TEST(OptimisedForm, TheCacheFolderFollowsTheBaseDirectoryRules) {
    CacheFixture fixture;
    struct Case {
        const char* xdgCacheHome;
        const char* home;
        std::optional<std::string> folder;
    };
    // A null pointer means the variable is unset. A relative cache path is ignored:
    // `relative/cache` with home `/home/someone` gives `/home/someone/.cache/vantry`. With a
    // relative home as well, there is no form.
    const Case cases[] = {
        {"/var/cache/someone", "/home/someone", "/var/cache/someone/vantry"},
        {nullptr, "/home/someone", "/home/someone/.cache/vantry"},
        {"relative/cache", "/home/someone", "/home/someone/.cache/vantry"},
        {"", nullptr, std::nullopt},
        {"relative/cache", "relative/home", std::nullopt},
    };
    for (const Case& c : cases) {
        auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
        set("XDG_CACHE_HOME", c.xdgCacheHome);
        set("HOME", c.home);
        std::optional<vision::OptimisedForm> form = vision::cachedForm(fixture.model);
        // Stops here on a mismatch, since `*c.folder` below may be read only if both are present.
        ASSERT_EQ(form.has_value(), c.folder.has_value()) << c.folder.value_or("none");
        if (form) {
            EXPECT_EQ(form->model.parent_path().parent_path(), fs::path(*c.folder));
        }
    }
}

TEST(OptimisedForm, OnlyModelsWithWeightsApartAreCached) {
    // Gives the cache an absolute location whatever an earlier test left in the environment;
    // without one, the second check could not succeed.
    CacheFixture fixture;
    // The fixture's copy of this same model is accepted, so the weights file beside it makes the
    // difference.
    EXPECT_FALSE(vision::cachedForm(builtModels / "blazeface-front.onnx"));
    EXPECT_TRUE(vision::cachedForm(builtModels / "isnet.onnx"));
}

}  // namespace
