// The record command end to end, on the test-only build whose camera is
// FFmpeg's testsrc2 pattern at 320x240, 30 frames a second.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "tests/platform/capture/support/child.h"
#include "tests/platform/capture/support/probe.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using capture_testing::Child;
using capture_testing::Finished;
using testing_support::readFile;
using testing_support::TempDir;

const std::string program = testing_support::tool("vantry-camera-synthetic");
// Both limits are generous upper bounds: a healthy run ends its waits as soon as the line or the
// exit comes.
constexpr auto lineTimeout = 30s;
constexpr auto endTimeout = 60s;

// Whether the line reads "started " and a whole number without sign or separators.
bool isStartedLine(const std::string& line) {
    // The prefix is 8 characters long. The clamp keeps substr from throwing on a shorter line:
    // "abc" starts at 3, gives no digits and is refused. A leading zero is refused as well, so
    // "started 0" fails.
    const std::string digits = line.substr(std::min(line.size(), size_t(8)));
    return line.starts_with("started ") && !digits.empty() && digits[0] != '0' &&
           digits.find_first_not_of("0123456789") == std::string::npos;
}

// Waits for the started line and checks that it holds the time of now.
void expectStarted(Child& child) {
    // The ASSERT macros only leave this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // end the test too.
    const std::optional<std::string> line = child.readLine(lineTimeout);
    ASSERT_TRUE(line) << "no started line";
    ASSERT_TRUE(isStartedLine(*line)) << *line;
    // The shape check above must come first: it ensures that digits start at index 8, where stoll
    // would otherwise throw.
    const long long stamp = std::stoll(line->substr(8));
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    // A minute of slack covers a slow start, yet a stamp in seconds would be off by a factor of
    // 1000 and fail.
    EXPECT_LT(std::llabs(now - stamp), 60'000) << "not milliseconds since 1970";
}

// Checks the stream's codec and size and that the whole file decodes. Each key is counted before
// at(), so a missing entry shows up as a failed comparison with "" and not as an exception.
void expectMovie(const std::string& path) {
    const auto entries = capture_testing::streamEntries(path);
    EXPECT_EQ(entries.count("codec_name") ? entries.at("codec_name") : "", "h264") << path;
    EXPECT_EQ(entries.count("width") ? entries.at("width") : "", "320");
    EXPECT_EQ(entries.count("height") ? entries.at("height") : "", "240");
    EXPECT_TRUE(capture_testing::decodes(path)) << path;
}

TEST(Recording, PauseAndResumeLeaveNoGapInTheMovie) {
    TempDir folder;
    const std::string output = folder / "take.mov";
    Child child(program, {"record", "synthetic", output});
    ASSERT_NO_FATAL_FAILURE(expectStarted(child));
    const auto startedAt = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    // The padding is deliberate: the frame count at the end only fits if the spaces before "pause"
    // and the tab after "resume" are ignored.
    child.send("  pause\n");
    std::this_thread::sleep_for(1500ms);
    child.send("resume\t\n");
    std::this_thread::sleep_for(1s);
    // A capital letter, an extra word, an empty line and a second stop must all pass without a
    // message: the error output has to stay empty and the status 0.
    child.send("Pause\npause now\n\nstop\nstop\n");
    const Finished finished = child.finish(endTimeout);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - startedAt;
    EXPECT_EQ(finished.status, 0);
    // The started line is absent here because readLine already took it; finish gives only the
    // output not yet read.
    EXPECT_EQ(finished.out, "done\n");
    EXPECT_EQ(finished.err, "");

    expectMovie(output);
    const std::vector<double> times = capture_testing::packetTimes(output);
    // Two seconds at 30 frames a second give about 60 packets, so 30 leaves room for a slow
    // machine.
    ASSERT_GE(times.size(), 30u);
    EXPECT_NEAR(times.front(), 0.0, 1e-6);
    // Frames lie 1/30 s, about 0.033 s, apart. One lost frame makes a step of 0.067 s, so the
    // limit of 0.05 s catches even that, and a pause left in the timestamps all the more.
    for (size_t i = 1; i < times.size(); ++i)
        ASSERT_LT(times[i] - times[i - 1], 0.05) << "a gap at " << times[i - 1] << " s";
    // The clock runs at least 3.5 s, which is 105 frames, so the limit is at least 90. The 2 s
    // outside the pause give about 60, while a recording that went on through the pause would give
    // about 105.
    EXPECT_LT(double(times.size()), wall.count() * 30 - 15) << "the paused frames are in the movie";
    // Rewritten on stop: a plain movie, no longer fragments.
    EXPECT_EQ(readFile(output).find("moof"), std::string::npos);
}

TEST(Recording, EndOfInputStopsTheRecordingAtARelativePath) {
    TempDir folder;
    // The output has no folder in its name, so the movie must land in the folder the child was
    // launched in, where it is looked for below.
    Child child(program, {"record", "default", "relative.mov"}, {.folder = folder.path()});
    ASSERT_NO_FATAL_FAILURE(expectStarted(child));
    std::this_thread::sleep_for(500ms);
    child.closeInput();
    const Finished finished = child.finish(endTimeout);
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(finished.out, "done\n");
    EXPECT_EQ(finished.err, "");
    expectMovie(folder / "relative.mov");
}

// Closing the input races with the camera's first frame, so both orders are accepted. Either way
// the status is 0 and the output ends with done.
TEST(Recording, InputClosedAtOnceStillEndsWithDone) {
    TempDir folder;
    const std::string output = folder / "short.mov";
    Child child(program, {"record", "unknown-camera", output});
    child.closeInput();
    const Finished finished = child.finish(endTimeout);
    EXPECT_EQ(finished.status, 0);
    // Nothing was read from the child before, so a started line, if there was one, is still in the
    // collected output.
    if (finished.out.starts_with("started ")) {
        const std::vector<std::string> lines = testing_support::lines(finished.out);
        ASSERT_EQ(lines.size(), 2u) << finished.out;
        EXPECT_TRUE(isStartedLine(lines[0])) << finished.out;
        EXPECT_EQ(lines[1], "done");
        EXPECT_EQ(finished.err, "");
        expectMovie(output);
    } else {
        // The stop came before the camera's first frame.
        EXPECT_EQ(finished.out, "done\n");
        EXPECT_EQ(finished.err, "the recording ended before the camera delivered a frame\n");
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

TEST(Recording, ReplacesAnExistingFile) {
    TempDir folder;
    const std::string output = folder / "again.mov";
    // The old content is a long run of one letter, so that any of it left in the new file is easy
    // to find below.
    testing_support::writeFile(output, std::string(100000, 'x'));
    // The extra argument after the output must not disturb the recording.
    Child child(program, {"record", "synthetic", output, "ignored"});
    ASSERT_NO_FATAL_FAILURE(expectStarted(child));
    std::this_thread::sleep_for(500ms);
    child.send("stop\n");
    const Finished finished = child.finish(endTimeout);
    EXPECT_EQ(finished.out, "done\n");
    expectMovie(output);
    EXPECT_EQ(readFile(output).find("xxxx"), std::string::npos);
}

TEST(Recording, AKilledRecordingLeavesAPlayableMovie) {
    TempDir folder;
    const std::string output = folder / "killed.mov";
    Child child(program, {"record", "synthetic", output});
    ASSERT_NO_FATAL_FAILURE(expectStarted(child));
    std::this_thread::sleep_for(5s);  // past the second two-second fragment
    // SIGKILL cannot be caught, so the child gets no chance to rewrite the file as it does on
    // stop. What is on disk at this moment has to be playable as it is.
    child.signal(SIGKILL);
    EXPECT_EQ(child.finish(endTimeout).status, -1);
    expectMovie(output);
    const std::vector<double> times = capture_testing::packetTimes(output);
    ASSERT_FALSE(times.empty());
    // The last frame of a full two-second fragment starts at 59/30, about 1.97 s, so 1.9 asks for
    // at least one complete fragment.
    EXPECT_GE(times.back(), 1.9);
}

TEST(Recording, AnUnwritableOutputIsReportedAndStillEndsWithDone) {
    TempDir folder;
    // A regular file stands where the output path needs a folder, so opening the path fails with
    // "Not a directory" even for root, whom missing permissions would not stop.
    testing_support::writeFile(folder / "file", "");
    const std::string output = folder / "file/take.mov";
    Child child(program, {"record", "synthetic", output});
    const Finished finished = child.finish(endTimeout);
    EXPECT_EQ(finished.status, 0);
    // No stop is sent here and no started line is expected: the failure alone has to end the
    // command.
    EXPECT_EQ(finished.out, "done\n");
    EXPECT_EQ(finished.err, "couldn't write " + output + ": Not a directory\n");
}

}  // namespace
