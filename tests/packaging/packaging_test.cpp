/*
 * Checks the packaged build by running its tools and by questioning its packages with readelf,
 * dpkg-deb, tar and lintian. The installed copy and the unpacked archive go through the same two
 * helpers, each given the root of a tree: one checks how the tools find their runtime, the other
 * runs them on media. The Debian package is judged by its control fields and its listing, which
 * must equal the archive's. All paths start from one folder fixed at compile time, so the packages
 * have to exist before these tests run.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

// What users get from this build (made by the packaging.make test): a copy
// installed with DESTDIR, the relocatable archive unpacked elsewhere, and the
// Debian package, looked at but never installed.
namespace {

namespace fs = std::filesystem;
using testing_support::Outcome;
using testing_support::TempDir;
using testing_support::lines;
using testing_support::run;

const fs::path packaged = VANTRY_PACKAGED_DIR;
const char* const tools[] = {"vantry-matte", "vantry-speech", "vantry-camera"};

// Returns the first entry whose path has this ending. Directory order is unspecified, so keep one
// package of each kind in the folder. With no match it records a failure but doesn't stop the
// test: the caller goes on with an empty path.
fs::path packageFile(const std::string& ending) {
    for (const fs::directory_entry& entry : fs::directory_iterator(packaged / "packages"))
        if (entry.path().string().ends_with(ending)) return entry.path();
    ADD_FAILURE() << "no *" << ending << " in " << packaged / "packages";
    return {};
}

// Text without lines gives "", so a silent tool fails the comparison instead of reaching back() on
// an empty vector.
std::string lastLine(const std::string& text) {
    std::vector<std::string> all = lines(text);
    return all.empty() ? "" : all.back();
}

// substr stops at the end of the file, so a file shorter than the signature compares unequal
// rather than throwing.
bool startsWithBytes(const fs::path& file, const std::string& bytes) {
    return testing_support::readFile(file).substr(0, bytes.size()) == bytes;
}

// Runs each tool of the tree at `root` on real media from a working folder
// elsewhere, with a cache folder of its own, and checks the results; the
// tree itself must stay as it was.
void runsFromAnywhere(const fs::path& root) {
    TempDir work, cache;
    // A failing ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    // Set in the test's own environment, which the tools started below inherit. The cache checks
    // at the end rely on it.
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    const fs::path here = work.path();
    // Copies the first second of the stream without encoding it again. The output name is
    // relative, so it lands in the working folder, where the video case looks for it.
    testing_support::mustRun("ffmpeg", {"-nostdin", "-v", "error", "-i", testing_support::testdata("vtest.avi"),
                                        "-t", "1", "-c", "copy", "clip.avi"});

    struct Case {
        const char* tool;
        std::vector<std::string> arguments;
        std::function<void(const Outcome&)> check;
    };
    // The image case has to stay first: the cache check below runs cases[0] a second time.
    const Case cases[] = {
        {"vantry-matte", {"image", testing_support::testdata("person.jpg"), "cut-out.png"},
         [&](const Outcome& outcome) {
             // The tool was given a relative name and must report the file with its full path.
             EXPECT_EQ(lastLine(outcome.out), "done " + (here / "cut-out.png").string());
             // These are the eight bytes that open each PNG file.
             EXPECT_TRUE(startsWithBytes(here / "cut-out.png", "\x89PNG\r\n\x1a\n"));
         }},
        {"vantry-matte", {"video", "clip.avi", "matte.mov", "fast"},
         [&](const Outcome& outcome) {
             EXPECT_EQ(lastLine(outcome.out), "done " + (here / "matte.mov").string());
             // A QuickTime file starts with a four-byte box size, then the box type, so "ftyp" is
             // at offset 4.
             EXPECT_EQ(testing_support::readFile(here / "matte.mov").substr(4, 4), "ftyp");
         }},
        {"vantry-speech", {testing_support::testdata("goforward.wav"), "en-US"},
         [](const Outcome& outcome) {
             // The prefix runs into the first word's opening brace, so an empty word list fails
             // too.
             EXPECT_TRUE(outcome.out.starts_with("{\"language\":\"en-US\",\"words\":[{")) << outcome.out;
             EXPECT_NE(outcome.out.find("\"forward\""), std::string::npos) << outcome.out;
         }},
        {"vantry-camera", {"status"},
         [](const Outcome& outcome) { EXPECT_TRUE(outcome.out.starts_with("{\"camera\":\"")) << outcome.out; }},
    };
    for (const Case& c : cases) {
        // After the chdir above a relative root would be looked up in the working folder, so root
        // must be absolute.
        Outcome outcome = run((root / "bin" / c.tool).string(), c.arguments);
        EXPECT_EQ(outcome.status, 0) << c.tool << " " << c.arguments[0] << ":\n" << outcome.err;
        c.check(outcome);
    }

    // IS-Net's optimised form went to the user's cache, not into the tree.
    std::vector<fs::path> cached;
    for (const fs::directory_entry& entry : fs::directory_iterator(cache / "vantry")) cached.push_back(entry.path());
    // ASSERT, because cached[0] is read next.
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_TRUE(fs::exists(cached[0] / "isnet.optimised.machine"));
    // The search covers the whole path, so no folder above root may have "optimised" in its name
    // either.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        EXPECT_EQ(entry.path().string().find("optimised"), std::string::npos) << entry.path();
    // A second cut-out loads the cached form.
    Outcome again = run((root / "bin/vantry-matte").string(), cases[0].arguments);
    EXPECT_EQ(again.status, 0) << again.err;
    // The first entry must still be the folder that the first run made.
    EXPECT_EQ(fs::directory_iterator(cache / "vantry")->path(), cached[0]);
}

// The tools name the private runtime relative to themselves.
void findsItsRuntimeBesideItself(const fs::path& root) {
    for (const char* tool : tools) {
        Outcome outcome = run("readelf", {"--dynamic", (root / "bin" / tool).string()});
        // The loader replaces $ORIGIN with the folder of the executable, so /x/bin/vantry-matte
        // looks in /x/lib/vantry. The brackets are part of the match: a second search folder in
        // the runpath would fail it.
        EXPECT_NE(outcome.out.find("Library runpath: [$ORIGIN/../lib/vantry]"), std::string::npos)
            << tool << ":\n" << outcome.out;
    }
    EXPECT_TRUE(fs::is_regular_file(root / "lib/vantry/libonnxruntime.so.1"));
}

TEST(Packaging, TheInstalledCopyRunsFromAnotherFolder) {
    const fs::path root = packaged / "destdir/usr";
    findsItsRuntimeBesideItself(root);
    runsFromAnywhere(root);
}

TEST(Packaging, TheArchiveRunsWhereverItIsUnpacked) {
    TempDir elsewhere;
    // The space in the name checks that the tools cope with one in their own path.
    const fs::path folder = fs::path(elsewhere.path()) / "some folder";
    // tar -C needs a folder that is already there.
    fs::create_directories(folder);
    testing_support::mustRun("tar", {"-xzf", packageFile(".tar.gz").string(), "-C", folder.string()});
    // The archive holds a single top folder named after the version, which plays the part of /usr.
    const fs::path root = folder / ("vantry-" VANTRY_VERSION "-Linux");
    findsItsRuntimeBesideItself(root);
    runsFromAnywhere(root);
}

TEST(Packaging, ThePackageSaysWhatItIsAndWhatItNeeds) {
    Outcome info = run("dpkg-deb", {"--info", packageFile(".deb").string()});
    ASSERT_EQ(info.status, 0) << info.err;
    // Fields ending in a newline must match to the end of their line; the others, such as
    // "Maintainer: ", only have to begin this way.
    for (const char* field : {"Package: vantry\n", "Version: " VANTRY_VERSION "\n", "Architecture: amd64\n",
                              "Section: video\n", "Priority: optional\n", "Maintainer: ", "Installed-Size: ",
                              "Description: background mattes"})
        EXPECT_NE(info.out.find(field), std::string::npos) << field << " in\n" << info.out;
    std::string depends;
    for (const std::string& line : lines(info.out))
        if (line.starts_with(" Depends: ")) depends = line;
    // Computed from the libraries the tools and the runtime link, plus the data they read.
    for (const char* package : {"libc6 ", "libstdc++6 ", "libavcodec59 ", "libtesseract5 ", "libpocketsphinx3 ",
                                "libpulse0 ", "tesseract-ocr-eng", "pocketsphinx-en-us"})
        EXPECT_NE(depends.find(package), std::string::npos) << package << " in\n" << depends;
    // The runtime ships inside the package, so it must not be asked for as a dependency.
    EXPECT_EQ(depends.find("onnxruntime"), std::string::npos) << depends;
}

// Paths of the regular files in a listing of dpkg-deb or tar, from the prefix on.
std::set<std::string> filesOf(const std::string& listing, const std::string& prefix) {
    std::set<std::string> files;
    for (const std::string& line : lines(listing)) {
        size_t at = line.find(prefix);
        // Cuts off whatever precedes the path. With prefix "./usr/", a long listing line ending in
        // "./usr/bin/vantry-matte" gives "bin/vantry-matte"; folders end in "/" and are left out.
        if (at != std::string::npos && !line.ends_with("/")) files.insert(line.substr(at + prefix.size()));
    }
    return files;
}

TEST(Packaging, ThePackageAndTheArchiveHoldTheToolsAndNothingForTests) {
    Outcome deb = run("dpkg-deb", {"--contents", packageFile(".deb").string()});
    Outcome archive = run("tar", {"-tzf", packageFile(".tar.gz").string()});
    ASSERT_EQ(deb.status, 0) << deb.err;
    ASSERT_EQ(archive.status, 0) << archive.err;
    const std::set<std::string> files = filesOf(deb.out, "./usr/");
    // One listing is long and the other holds bare names, but both are now paths relative to their
    // root. Sets also make the order of the entries irrelevant.
    EXPECT_EQ(files, filesOf(archive.out, "vantry-" VANTRY_VERSION "-Linux/"));

    for (const char* tool : tools) {
        EXPECT_TRUE(files.count(std::string("bin/") + tool)) << tool;
        EXPECT_TRUE(files.count(std::string("share/man/man1/") + tool + ".1.gz")) << tool;
    }
    for (const char* file : {"lib/vantry/libonnxruntime.so.1", "share/vantry/models/isnet.onnx",
                             "share/vantry/models/isnet.onnx.data", "share/vantry/models/selfie.onnx",
                             "share/vantry/models/nanodet.onnx", "share/vantry/models/nanodet-labels.txt",
                             "share/vantry/models/blazeface-back.onnx", "share/vantry/models/blazeface-front.onnx",
                             "share/doc/vantry/copyright", "share/doc/vantry/changelog.gz",
                             "share/doc/vantry/onnxruntime.LICENSE"})
        EXPECT_TRUE(files.count(file)) << file;
    // The added newline lets ".so\n" match only at the end of a name: "libx.so" is refused while
    // "libonnxruntime.so.1" passes.
    for (const std::string& file : files)
        for (const char* unwanted : {"scripted", "synthetic", "bench", "probe", "optimis", "include/", ".so\n"})
            EXPECT_EQ((file + "\n").find(unwanted), std::string::npos) << file;
}

TEST(Packaging, LintianFindsNoErrors) {
    // Warnings leave the exit status at 0; only errors fail the test.
    Outcome outcome = run("lintian", {"--fail-on", "error", packageFile(".deb").string()});
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
}

}  // namespace
