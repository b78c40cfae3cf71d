// Odd but possible input, arguments and file systems: every run ends with
// status 0 or one error line, the input and earlier outputs survive, and
// nothing is left behind. vantry-matte-scripted stands in for the matte tool
// where only decoding and files matter.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include "tests/matte/stills/pictures.h"
#include "tests/matte/video/movies.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/clean_runs.h"

using namespace matte_test;
using namespace tools_test;
using testing_support::Outcome;
using testing_support::readFile;
using testing_support::run;
using testing_support::TempDir;
using testing_support::testdata;
using testing_support::tool;
using testing_support::writeFile;

extern char** environ;

namespace {

const std::string scripted = tool("vantry-matte-scripted");

Outcome matte(const std::vector<std::string>& arguments) { return run(scripted, arguments); }

// Joins the names into one string so that a failed comparison with "" shows them. Subfolders are
// not searched and need a call of their own.
std::string partialsIn(const std::string& folder) {
    std::string found;
    for (const std::string& name : namesIn(folder))
        if (name.find(".partial") != std::string::npos) found += name + " ";
    return found;
}

// Makes the file-size limit small for the runs while it lives, the way a full
// disk refuses writes; SIGXFSZ is ignored so that writes fail with EFBIG.
class SmallFileLimit {
public:
    // Only the soft limit is lowered, which lets the destructor raise it again without privileges.
    // Child processes inherit the limit, and an ignored signal stays ignored across exec, so the
    // tool sees a failed write instead of being killed.
    explicit SmallFileLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
        signal(SIGXFSZ, SIG_IGN);
    }
    // The limit must be lifted before the test itself writes files again.
    ~SmallFileLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_DFL);
    }

private:
    rlimit saved_{};
};

}  // namespace

TEST(OddInput, TinyAndNarrowVideosWorkOrFailWithOneLine) {
    TempDir dir;
    // Either ending passes, as an encoder may turn down such a small frame. Each size has its own
    // output folder, so outputs of one cannot affect the next.
    for (const char* size : {"2x2", "4x4", "6x6", "2x64", "64x2", "8x8"}) {
        const std::string input = dir / (std::string(size) + ".mp4");
        clip(input, std::string("testsrc=s=") + size + ":r=10:d=1");
        for (const auto& arguments : everyMatteMode(input, dir / size))
            expectCleanEnd(matte(arguments), testing::PrintToString(arguments));
    }
}

TEST(OddInput, AnOutputThatIsTheInputIsRefused) {
    TempDir dir;
    clip(dir / "in.mp4", "testsrc=s=64x48:r=10:d=1");
    drawPicture(dir / "in.png", {64, 48}, {{"red", {8, 8, 16, 16}}});
    std::filesystem::create_directories(dir / "folder");
    drawPicture(dir / "folder/frame.jpg", {64, 48}, {{"red", {8, 8, 16, 16}}});
    // A hard link is a second name for the same file, so comparing paths alone would not reveal
    // that output and input are one.
    ASSERT_EQ(link((dir / "in.mp4").c_str(), (dir / "linked.mp4").c_str()), 0);

    // The cases reach the input by the same path, by a hard link, by a detour through "..", and by
    // a folder in which the mode would write its own frame.jpg over the input.
    const struct {
        std::vector<std::string> arguments;
        std::string input;
    } cases[] = {
        {{"video", dir / "in.mp4", dir / "in.mp4"}, dir / "in.mp4"},
        {{"video", dir / "in.mp4", dir / "linked.mp4", "keep=0:0.5,0.5"}, dir / "in.mp4"},
        {{"image", dir / "in.png", dir / "folder/../in.png"}, dir / "in.png"},
        {{"faces", dir / "in.mp4", dir / "in.mp4"}, dir / "in.mp4"},
        {{"subjects", dir / "folder/frame.jpg", "0", dir / "folder"}, dir / "folder/frame.jpg"},
    };
    for (const auto& c : cases) {
        // The contents are compared too, since a refusal that came after opening the output for
        // writing would already have emptied the input.
        const std::string before = readFile(c.input);
        Outcome outcome = matte(c.arguments);
        EXPECT_EQ(outcome.status, 1) << testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.err, "the output is the input file\n") << testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(readFile(c.input), before) << testing::PrintToString(c.arguments);
    }
}

TEST(OddInput, AVideoWithoutAnyFrameFailsAndKeepsTheEarlierOutput) {
    TempDir dir;
    // Asking for zero frames gives a movie file without a picture in it. The other two inputs are
    // a single byte of a JPEG and the first half of a PNG.
    ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=1", "-frames:v", "0", "-c:v", "libx264", dir / "none.mp4"});
    drawPicture(dir / "whole.jpg", {64, 48}, {});
    writeFile(dir / "byte.jpg", readFile(dir / "whole.jpg").substr(0, 1));
    drawPicture(dir / "whole.png", {64, 48}, {{"red", {8, 8, 16, 16}}});
    const std::string png = readFile(dir / "whole.png");
    writeFile(dir / "cut.png", png.substr(0, png.size() / 2));

    for (const char* name : {"none.mp4", "byte.jpg", "cut.png"}) {
        writeFile(dir / "out.mov", "earlier");
        Outcome outcome = matte({"video", dir / name, dir / "out.mov"});
        EXPECT_EQ(outcome.status, 1) << name;
        expectCleanEnd(outcome, name);
        // A caller reading stdout must not be told of a finished movie when the run failed.
        EXPECT_EQ(outcome.out.find("done"), std::string::npos) << name;
        EXPECT_EQ(readFile(dir / "out.mov"), "earlier") << name;
        EXPECT_EQ(partialsIn(dir.path()), "") << name;
    }
}

TEST(OddInput, AFullDiskKeepsTheEarlierFiles) {
    TempDir dir;
    clip(dir / "in.mp4", scene({box("red", {40, 40, 60, 60})}));
    drawPicture(dir / "in.png", {1280, 960}, {{"red", {100, 100, 300, 300}}, {"blue", {700, 500, 300, 300}}});
    std::filesystem::create_directories(dir / "subjects");
    // Each file holds its own name, so a file replaced by another of the three would show as well.
    for (const char* name : {"faces.json", "subjects/frame.jpg", "subjects/labels.png"})
        writeFile(dir / name, std::string("earlier ") + name);

    const std::vector<std::string> runs[] = {
        {"faces", dir / "in.mp4", dir / "faces.json", "0.05"},
        {"subjects", dir / "in.png", "0", dir / "subjects"},
    };
    for (const auto& arguments : runs) {
        Outcome outcome;
        {
            // With one byte allowed, a regular file cannot grow past its first byte. The inner
            // scope ends the limit before the checks and the next run.
            SmallFileLimit limit(1);
            outcome = matte(arguments);
        }
        EXPECT_EQ(outcome.status, 1) << arguments[0];
        expectCleanEnd(outcome, arguments[0]);
    }
    for (const char* name : {"faces.json", "subjects/frame.jpg", "subjects/labels.png"})
        EXPECT_EQ(readFile(dir / name), std::string("earlier ") + name);
    // Both folders are searched because partialsIn does not look into subfolders.
    EXPECT_EQ(partialsIn(dir.path()) + partialsIn(dir / "subjects"), "");
}

TEST(OddInput, SubjectsNeverLeavesLabelsOfAnotherFrame) {
    TempDir dir;
    drawPicture(dir / "three.png", {320, 240},
                {{"red", {20, 20, 60, 60}}, {"blue", {120, 20, 60, 60}}, {"lime", {220, 20, 60, 60}}});
    drawPicture(dir / "none.png", {32, 24}, {});
    // This first run puts labels for three subjects in the folder, which the second run must not
    // leave beside its own frame.
    ASSERT_EQ(matte({"subjects", dir / "three.png", "0", dir / "out"}).out, "subjects 3\n");
    ASSERT_TRUE(std::filesystem::exists(dir / "out/labels.png"));

    Outcome outcome = matte({"subjects", dir / "none.png", "0", dir / "out"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "subjects 0\n");
    EXPECT_EQ(cv::imread(dir / "out/frame.jpg").size(), cv::Size(32, 24));
    // With no subjects there are no labels to write, so the old file has to be removed and not
    // merely left alone.
    EXPECT_FALSE(std::filesystem::exists(dir / "out/labels.png"));
    EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string>{"frame.jpg"});
}

// A FIFO with no writer, a character device and a folder would block or never
// end a reader: each is refused at once (look skips what it cannot read).
TEST(OddInput, InputThatIsNoRegularFileIsRefusedWithoutWaiting) {
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never reaches
    // an end. A tool that tried to read either would hang the test.
    TempDir dir;
    for (const char* name : {"fifo.mp4", "fifo.png", "fifo.wav"}) ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "folder.mp4");

    for (const std::string& input : {dir / "fifo.mp4", dir / "folder.mp4", std::string("/dev/zero")}) {
        for (const auto& arguments : everyMatteMode(input, dir / "out")) {
            Outcome outcome = matte(arguments);
            // everyMatteMode asks look for two moments, 0 and 0.5. Each skipped moment still
            // counts as progress, so the lines show 1/2 and 2/2.
            if (arguments[0] == "look") {
                EXPECT_EQ(outcome.status, 0) << input;
                EXPECT_EQ(outcome.out, "progress 0.500\nprogress 1.000\n") << input;
            } else if (arguments[0] == "image") {
                EXPECT_EQ(outcome.err, "couldn't read the picture\n") << input;
            } else {
                EXPECT_EQ(outcome.err, "not a regular file\n") << testing::PrintToString(arguments);
            }
        }
    }
    const std::vector<std::string> pictureRuns[] = {{"image", dir / "fifo.png", dir / "out.png"},
                                                    {"subjects", dir / "fifo.png", "0", dir / "out"}};
    for (const auto& arguments : pictureRuns)
        EXPECT_EQ(matte(arguments).err, "couldn't read the picture\n") << arguments[0];
    for (const std::string& input : {dir / "fifo.wav", std::string("/dev/zero")}) {
        Outcome speech = run(tool("vantry-speech"), {input, "en"});
        EXPECT_EQ(speech.status, 1);
        EXPECT_EQ(speech.err, "error not a regular file\n");
    }
}

TEST(OddInput, EmptyPathsGetTheModesOwnAnswers) {
    TempDir dir;
    drawPicture(dir / "in.png", {64, 48}, {{"red", {8, 8, 16, 16}}});
    const std::string missing = "No such file or directory\n";
    // Most modes pass on the system's message for a path that does not exist. The look mode skips
    // the unreadable input and still reports its one moment as finished.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string out, err;
    } cases[] = {
        {{"subjects", dir / "in.png", "", dir / "out"}, 0, "subjects 1\n", ""},  // no moment reads 0
        {{"subjects", dir / "in.png", "0", ""}, 1, "", missing},
        {{"video", dir / "in.png", ""}, 1, "", missing},
        {{"image", "", dir / "out.png"}, 1, "", missing},
        {{"faces", "", dir / "faces.json"}, 1, "", missing},
        {{"text", ""}, 1, "", missing},
        {{"look", "", "1"}, 0, "progress 1.000\n", ""},
    };
    for (const auto& c : cases) {
        Outcome outcome = matte(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.out, c.out) << testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.err, c.err) << testing::PrintToString(c.arguments);
    }
}

TEST(OddInput, ErrorLinesCarryNoControlCharactersFromInput) {
    // Printed raw, the line feed would split the message in two, and the second line would read
    // like an error of its own.
    Outcome mode = matte({"bogus\nerror x", "a", "b"});
    EXPECT_EQ(mode.err, "unknown mode bogus\\nerror x\n");
    // The carriage return and the escape sequence that erases a terminal line could hide the
    // message, so they must come out as visible text.
    Outcome locale = run(tool("vantry-speech"), {"missing.wav", "de-DE\nerror x\r\x1b[2K"});
    EXPECT_EQ(locale.status, 1);
    EXPECT_EQ(locale.err,
              "error On-device transcription doesn't support de-DE\\nerror x\\r\\x1b[2K. Try ElevenLabs or Groq.\n");
}

// The vision runtime must neither litter $TMPDIR nor choke on a command line of
// any length.
TEST(OddInput, TheRealToolLeavesNoTemporariesWhateverTheCommandLine) {
    TempDir dir;
    // The extra zeros lead the number 0.5 and do not change its value, so the argument is long yet
    // still valid. At about 100,000 bytes it stays below Linux's 128 KiB limit for a single
    // argument.
    const std::string longKeep = "keep=0:" + std::string(100000, '0') + "0.5,0.5";
    const std::vector<std::string> runs[] = {
        {"image", testdata("dog.jpg"), dir / "out.png"},
        {"image", testdata("dog.jpg"), dir / "long.png", longKeep, std::string(100000, 'x')},
    };
    for (const auto& arguments : runs) {
        Outcome outcome = runLeavingNoTemporaries(tool("vantry-matte"), arguments, dir / "tmp");
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "progress 1.000\ndone " + arguments[2] + "\n");
    }
}

// SIGTERM or SIGINT during a video matte: the process dies of the signal, the
// half-written movie goes, the earlier output stays.
TEST(OddInput, AnInterruptedVideoLeavesOnlyTheEarlierOutput) {
    TempDir dir;
    // Sixty seconds at 10 frames a second make 600 frames, enough work for the signal to arrive
    // while the movie is still being written.
    clip(dir / "in.mp4", "testsrc=s=320x240:r=10:d=60");
    for (int signal : {SIGTERM, SIGINT}) {
        writeFile(dir / "out.mov", "earlier");
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the pipe, and its copy of the read end is closed so that only
        // the test holds that end.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string input = dir / "in.mp4", output = dir / "out.mov";
        char* argv[] = {const_cast<char*>(scripted.c_str()), const_cast<char*>("video"), input.data(), output.data(),
                        nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, scripted.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The test must give up its own write end. Otherwise the loop below would wait forever if
        // the child ended early, because the pipe would never report its end.
        close(out[1]);

        // The first progress line shows the movie is being written.
        std::string seen;
        // Reading byte by byte stops right at the match. "progress 0.0" fits values below 0.1, so
        // at least nine tenths of the reported progress is still ahead when the signal is sent.
        char c = 0;
        while (seen.find("progress 0.0") == std::string::npos && read(out[0], &c, 1) == 1) seen += c;
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        // The read end stays open until the child is gone, since closing it sooner could end the
        // child by SIGPIPE instead of the signal under test.
        close(out[0]);
        // Ending by the signal itself differs from catching it and exiting with a status, and a
        // parent process can tell the two apart.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(readFile(dir / "out.mov"), "earlier");
        EXPECT_EQ(partialsIn(dir.path()), "");
    }
}
