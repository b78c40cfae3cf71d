// The voice command and the microphone status end to end, against a private
// PulseAudio server with a 440 Hz sine source of half amplitude ("sine440")
// and a silent one ("quiet").
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <pwd.h>
#include <unistd.h>

#include "tests/platform/capture/support/child.h"
#include "tests/platform/capture/support/probe.h"
#include "tests/platform/capture/support/pulse_daemon.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using capture_testing::Child;
using capture_testing::Finished;
using capture_testing::Launch;
using testing_support::TempDir;

const std::string program = testing_support::tool("vantry-camera");
constexpr auto lineTimeout = 10s;
constexpr auto endTimeout = 30s;

// Gives each test its own sound server and folder. A test launches the tool with from(), takes the
// first line with expectStart, then reads levels, ends the recording and checks the file with
// expectAac.
class Voice : public testing::Test {
protected:
    void SetUp() override {
        daemon_ = std::make_unique<capture_testing::PulseDaemon>(std::vector<std::string>{
            "module-null-source source_name=quiet rate=48000 channels=1",
            "module-sine-source source_name=sine440 rate=48000 frequency=440"});
    }

    // Launch settings that lead the child to the private server. PULSE_SOURCE is the variable
    // libpulse reads for its default source, so the tool needs no argument to choose between the
    // two. It needs the daemon from SetUp.
    Launch from(const std::string& source) const {
        Launch launch;
        launch.environment = daemon_->environment();
        launch.environment.push_back("PULSE_SOURCE=" + source);
        return launch;
    }

    // Has to run before levels(), which takes every line it meets for a level line and would fail
    // on this one.
    static void expectStart(Child& child) { EXPECT_EQ(child.readLine(lineTimeout), "recording"); }

    // The next count level lines' values.
    static std::vector<double> levels(Child& child, size_t count) {
        // Stops at the first line that doesn't fit or doesn't come and returns what it has, so a
        // caller that relies on the count must check the size.
        std::vector<double> values;
        while (values.size() < count) {
            const std::optional<std::string> line = child.readLine(lineTimeout);
            // Six characters of prefix and five of number, as in "level 0.849", make 11. The
            // length check pins the three decimals.
            if (!line || !line->starts_with("level ") || line->size() != 11) {
                ADD_FAILURE() << "not a level line: " << line.value_or("(none)");
                break;
            }
            values.push_back(std::stod(line->substr(6)));
        }
        return values;
    }

    static void expectAac(const std::string& path) {
        const auto entries = capture_testing::streamEntries(path);
        // A missing key becomes an empty string, so the comparison fails with a readable message
        // where at() would throw.
        auto entry = [&entries](const char* key) { return entries.count(key) ? entries.at(key) : ""; };
        EXPECT_EQ(entry("codec_name"), "aac") << path;
        EXPECT_EQ(entry("profile"), "LC");
        EXPECT_EQ(entry("sample_rate"), "48000");
        EXPECT_EQ(entry("channels"), "1");
        EXPECT_TRUE(capture_testing::decodes(path)) << path;
    }

    // Held by pointer because it is only built in SetUp; one test stops it early while its child
    // is still recording.
    std::unique_ptr<capture_testing::PulseDaemon> daemon_;
    TempDir folder_;
};

TEST_F(Voice, HalfAmplitudeSineReadsItsLevelAndStopEndsTheFile) {
    const std::string output = folder_ / "sine.m4a";
    Child child(program, {"voice", output, "ignored"}, from("sine440"));
    expectStart(child);
    const std::vector<double> values = levels(child, 12);
    // The loop below runs over what was read, so a short list would pass unnoticed without this
    // check.
    ASSERT_EQ(values.size(), 12u);
    // The first rounds may come before the source's first burst.
    for (size_t i = 4; i < values.size(); ++i) EXPECT_NEAR(values[i], 0.849, 0.01) << "line " << i;
    child.send("stop\n");
    const Finished finished = child.finish(endTimeout);
    EXPECT_EQ(finished.status, 0);
    // The child keeps measuring until it sees the stop, so one more level line may slip in after
    // the twelfth. More than one is not accepted.
    EXPECT_TRUE(finished.out == "done\n" || finished.out == "level 0.849\ndone\n") << finished.out;
    EXPECT_EQ(finished.err, "");
    expectAac(output);
    EXPECT_EQ(testing_support::readFile(output).find("moof"), std::string::npos);  // rewritten on stop
}

TEST_F(Voice, SilenceReadsZeroAndEndOfInputEndsTheFile) {
    const std::string output = folder_ / "quiet.m4a";
    Child child(program, {"voice", output}, from("quiet"));
    expectStart(child);
    // Compared exactly, without a tolerance: silence has to read as zero and not as a small
    // number.
    for (double value : levels(child, 8)) EXPECT_EQ(value, 0.0);
    child.closeInput();
    const Finished finished = child.finish(endTimeout);
    EXPECT_EQ(finished.status, 0);
    EXPECT_TRUE(finished.out == "done\n" || finished.out == "level 0.000\ndone\n") << finished.out;
    expectAac(output);
}

TEST_F(Voice, OnlyAnExactStopLineStops) {
    // Padding around the word is dropped, including a tab, a carriage return and the no-break
    // space, which is the bytes C2 A0 in UTF-8. The word itself must match.
    for (const std::string stop : {"stop", "  stop", "stop\t", "\xC2\xA0stop\r"}) {
        // All four rounds write the same path, so from the second round on the recording also
        // replaces an earlier one.
        const std::string output = folder_ / "lines.m4a";
        Child child(program, {"voice", output}, from("sine440"));
        expectStart(child);
        // None of these may end the recording: wrong case, the word of another command, a word too
        // many and an empty line.
        child.send("STOP\npause\nstop it\n\n");
        EXPECT_EQ(levels(child, 5).size(), 5u) << "stopped by an ignored line";
        child.send(stop + "\n");
        const Finished finished = child.finish(endTimeout);
        // PrintToString escapes the padding, which would be invisible in a plain message.
        EXPECT_EQ(finished.status, 0) << testing::PrintToString(stop);
        EXPECT_TRUE(finished.out.ends_with("done\n")) << testing::PrintToString(stop);
        expectAac(output);
    }
}

TEST_F(Voice, InputClosedAtOnceGivesAShortCompleteFile) {
    const std::string output = folder_ / "short.m4a";
    // The path already holds text that is no sound file, so expectAac only passes if the recording
    // replaced it.
    testing_support::writeFile(output, "old file");
    Child child(program, {"voice", output}, from("sine440"));
    child.closeInput();
    const Finished finished = child.finish(endTimeout);
    EXPECT_EQ(finished.status, 0);
    // With the input closed from the start there is time for one level line at most. It reads
    // 0.000 if it came before the source's first burst and 0.849 after it.
    EXPECT_TRUE(finished.out == "recording\ndone\n" || finished.out == "recording\nlevel 0.000\ndone\n" ||
                finished.out == "recording\nlevel 0.849\ndone\n")
        << finished.out;
    EXPECT_EQ(finished.err, "");
    expectAac(output);
}

TEST_F(Voice, AServerThatGoesAwayEndsTheRecordingWithWhatItHas) {
    const std::string output = folder_ / "cut.m4a";
    Child child(program, {"voice", output}, from("sine440"));
    expectStart(child);
    // Only waits here, so that some sound has been recorded before the server goes; the values
    // don't matter.
    levels(child, 8);
    daemon_->stop();
    const Finished finished = child.finish(endTimeout);
    EXPECT_EQ(finished.status, 0);
    EXPECT_TRUE(finished.out.ends_with("done\n")) << finished.out;
    // Only the beginning is fixed; the reason that follows is left open.
    EXPECT_TRUE(finished.err.starts_with("the microphone stopped: ")) << finished.err;
    // The first line break must be the last character, so the message is exactly one line. An
    // empty text would pass too, as both sides would be npos, but the check above excludes it.
    EXPECT_EQ(finished.err.find('\n'), finished.err.size() - 1) << finished.err;
    expectAac(output);
    const std::vector<double> times = capture_testing::packetTimes(output);
    ASSERT_FALSE(times.empty());
    // The sound from before the cut has to be in the file, not just a valid header.
    EXPECT_GT(times.back(), 0.3);
}

TEST_F(Voice, StatusFindsTheSoundServer) {
    Child child(program, {"status"}, from("quiet"));
    const Finished finished = child.finish(endTimeout);
    EXPECT_EQ(finished.status, 0);
    EXPECT_NE(finished.out.find("\"microphone\":\"granted\""), std::string::npos) << finished.out;
}

// libpulse never starts a server for root, and this machine's client
// configuration may not either: the check runs as nobody with a
// configuration that would start a (fake) server, which leaves a mark.
TEST(VoiceStatus, NeverStartsASoundServer) {
    // The entry lives in static storage that a later lookup may overwrite; the test makes just
    // this one and copies nothing.
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempDir folder;
    const std::string home = folder / "home";
    std::filesystem::create_directory(home);
    // Giving a folder to another user needs root, so without it the test fails here. The ownership
    // matters: if nobody could not write to home, the mark could never appear and its absence
    // would prove nothing.
    ASSERT_EQ(chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // The child runs as nobody and has to pass through this folder to reach its home, the
    // configuration and the fake server.
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    const std::string server = folder / "fake-pulseaudio";
    testing_support::writeFile(server, "#!/bin/sh\ntouch " + home + "/started\n");
    std::filesystem::permissions(server, std::filesystem::perms(0755));
    // Allows the automatic start and points it at the script, so an attempt by the client library
    // would leave the mark.
    testing_support::writeFile(folder / "client.conf", "autospawn = yes\ndaemon-binary = " + server + "\n");

    for (const char* command : {"status", "request"}) {
        // Home and runtime folder are both the fresh folder, where no running server has left a
        // socket to connect to.
        Child child(program, {command, "microphone"},
                    {.environment = {"HOME=" + home, "XDG_RUNTIME_DIR=" + home,
                                     "PULSE_CLIENTCONFIG=" + folder / "client.conf", "PULSE_SERVER"},
                     .identity = capture_testing::Identity{nobody->pw_uid, nobody->pw_gid}});
        const Finished finished = child.finish(endTimeout);
        EXPECT_EQ(finished.status, 0) << command;
        EXPECT_EQ(finished.err, "") << command;
        EXPECT_FALSE(std::filesystem::exists(home + "/started")) << command << " started a sound server";
    }
}

}  // namespace
