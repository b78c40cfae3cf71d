/*
 * Checks the camera tool's command line from the outside: exit status, stdout and stderr, compared
 * to the byte in almost every case. Most tests script a platform (cameras and permissions), run
 * the tool's entry point in a child process and look at what it left behind. Two tests start the
 * built program instead, and the pure helpers for listing, choosing a camera and scaling a level
 * are called directly.
 */
#include "camera/commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>

#include "camera/tool.h"
#include "tests/platform/capture/support/child.h"
#include "tests/platform/capture/support/scripted_platform.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using capture_testing::Finished;
using capture_testing::ScriptedPlatform;
using capture_testing::syntheticCamera;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// The expected lines are kept whole, line feed included, because stderr is compared for equality:
// an extra warning would fail a test too.
const std::string usage = "usage: vantry-camera list | record <device> <out.mov>\n";
const std::string recordUsage = "usage: vantry-camera record <device> <out.mov>\n";
const std::string voiceUsage = "usage: vantry-camera voice <out.m4a>\n";
const std::string cameraOff = "camera access is off (System Settings \u203a Privacy & Security \u203a Camera)\n";
const std::string microphoneOff =
    "microphone access is off (System Settings \u203a Privacy & Security \u203a Microphone)\n";

// The tool's entry point with the platform, in a child process of its own.
Finished runTool(const ScriptedPlatform& platform, std::vector<std::string> arguments,
                 const capture_testing::Launch& launch = {}) {
    // The tool expects the program name first, as in argv, so the tests can pass just the command
    // and what follows it.
    arguments.insert(arguments.begin(), "vantry-camera");
    capture_testing::Child child([&] { CameraTool::main(arguments, platform); }, launch);
    return child.finish(60s);
}

// Asserts the shape shared by the tool's failures: status 1, exactly the given text on stderr and
// nothing on stdout. The arguments are printed on a mismatch, since one test calls this many
// times.
void expectFailure(const ScriptedPlatform& platform, const std::vector<std::string>& arguments,
                   const std::string& err, const capture_testing::Launch& launch = {}) {
    const Finished finished = runTool(platform, arguments, launch);
    EXPECT_EQ(finished.status, 1) << testing::PrintToString(arguments);
    EXPECT_EQ(finished.err, err) << testing::PrintToString(arguments);
    EXPECT_EQ(finished.out, "") << testing::PrintToString(arguments);
}

// A platform with a single camera whose id is "cam", opened through the given input; permissions
// stay as ScriptedPlatform sets them. The input may be one that cannot be opened, which is how the
// failures after the access check are reached.
ScriptedPlatform withCamera(const capture::CameraInput& input) {
    ScriptedPlatform platform;
    platform.cameraList = {{"cam", "Cam", capture::CameraKind::external, input}};
    return platform;
}

// Commands are matched with exact case, and an unknown one is echoed as typed, even when it is
// empty. A known command that lacks arguments gets its own usage line instead of the general one.
TEST(CameraTool, ArgumentLinesAreExact) {
    ScriptedPlatform platform;
    platform.microphone = false;  // usage comes before any access check
    expectFailure(platform, {}, usage);
    expectFailure(platform, {"List"}, "unknown command List\n");
    expectFailure(platform, {"", "x"}, "unknown command \n");
    expectFailure(platform, {"LIST", "record"}, "unknown command LIST\n");
    expectFailure(platform, {"record"}, recordUsage);
    expectFailure(platform, {"record", "default"}, recordUsage);
    expectFailure(platform, {"voice"}, voiceUsage);

    // The built program is run once as well, so that its own main is covered and not just the
    // entry point called from the child.
    const testing_support::Outcome real = testing_support::run(testing_support::tool("vantry-camera"), {"Status"});
    EXPECT_EQ(real.status, 1);
    EXPECT_EQ(real.err, "unknown command Status\n");
}

// Goes through the failures in the order the tool meets them: no camera, no permission, a camera
// that won't open, a picture that can't be encoded. All of them aim at the same existing file.
TEST(CameraTool, RecordFailsBeforeTouchingTheOutput) {
    TempDir folder;
    const std::string output = folder / "out.mov";
    writeFile(output, "old movie");

    ScriptedPlatform none;
    none.camera = false;  // a missing camera is reported before a missing permission
    expectFailure(none, {"record", "default", output}, "no camera found\n");

    // The camera listed here is a working synthetic one, so the refused permission alone can stop
    // the run.
    ScriptedPlatform refused = withCamera(syntheticCamera("cam", 320, 240, 30).input);
    refused.camera = false;
    expectFailure(refused, {"record", "cam", output}, cameraOff);

    // The device path lies in the fresh temporary folder and was never created, so opening it must
    // fail on any machine.
    expectFailure(withCamera({"v4l2", folder / "video9", {}}), {"record", "default", output},
                  "couldn't open the camera\n");
    expectFailure(withCamera({"lavfi", "nosuchsource", {}}), {"record", "default", output},
                  "couldn't open the camera\n");
    // H.264 in 4:2:0 cannot take an odd frame size.
    expectFailure(withCamera({"lavfi", "testsrc2=size=320x240,scale=321:241", {}}), {"record", "cam", output},
                  "couldn't record the camera\n");
    // Read once after all the runs: had one of them truncated or replaced the file, the old text
    // would be gone.
    EXPECT_EQ(readFile(output), "old movie");
}

// Unlike a failed camera recording, a voice recording that gets past the access check removes the
// old file before it starts, so the order of the runs on the shared output matters.
TEST(CameraTool, VoiceFailsWithItsLines) {
    TempDir folder;
    const std::string output = folder / "voice.m4a";
    writeFile(output, "old voice");

    ScriptedPlatform refused;
    refused.microphone = false;
    expectFailure(refused, {"voice", output}, microphoneOff);
    EXPECT_EQ(readFile(output), "old voice");  // the access check comes before the removal

    ScriptedPlatform granted;
    // A regular file stands where the output path needs a folder, so the output can't be created
    // whatever the microphone does.
    writeFile(folder / "file", "");
    expectFailure(granted, {"voice", folder / "file/voice.m4a"}, "couldn't start the microphone\n");

    // Access granted through ALSA while no sound server runs.
    expectFailure(granted, {"voice", output}, "couldn't start the microphone\n",
                  {.environment = {"PULSE_SERVER=unix:" + folder / "nothing"}});
    // The file written at the top survived the refused run, so it was this last run that removed
    // it; the failed start must not leave a new one.
    EXPECT_FALSE(std::filesystem::exists(output));
}

// The line must be valid JSON on one line whatever the camera names contain: quotes are escaped
// and bytes that are not UTF-8 are replaced. The camera's kind is not part of the output, as the
// whole objects are compared.
TEST(CameraTool, ListsCamerasAsJson) {
    EXPECT_EQ(CameraTool::listLine({}), "[]");

    const std::vector<capture::Camera> cameras = {
        {"usb-Acme-video-index0", "Acme \"Pro\" Cam", capture::CameraKind::builtIn, {}},
        {"bus:Cam", "Caf\xc3\xa9 \xff\xfe", capture::CameraKind::external, {}},  // not valid UTF-8
    };
    const std::string line = CameraTool::listLine(cameras);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const nlohmann::json parsed = nlohmann::json::parse(line);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0], (nlohmann::json{{"id", "usb-Acme-video-index0"}, {"name", "Acme \"Pro\" Cam"}}));
    // The two stray bytes ff and fe each become one U+FFFD, which is ef bf bd in UTF-8, while the
    // valid é before them is kept.
    EXPECT_EQ(parsed[1], (nlohmann::json{{"id", "bus:Cam"}, {"name", "Caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd"}}));

    ScriptedPlatform platform;
    platform.cameraList = cameras;
    const Finished finished = runTool(platform, {"list", "ignored"});
    EXPECT_EQ(finished.status, 0);
    // listLine gives the text without a line feed; the command adds it. The extra argument after
    // "list" changes nothing.
    EXPECT_EQ(finished.out, line + "\n");
    EXPECT_EQ(finished.err, "");
}

TEST(CameraTool, ListsNoCameraOnAMachineWithoutOne) {
    std::error_code error;
    // With an error code the iterator doesn't throw when the folder is missing but equals the end
    // iterator, so a missing folder and an empty one both let the test go on.
    if (std::filesystem::directory_iterator("/sys/class/video4linux", error) != std::filesystem::directory_iterator())
        GTEST_SKIP() << "this machine has video devices";
    const testing_support::Outcome finished = testing_support::run(testing_support::tool("vantry-camera"), {"list"});
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(finished.out, "[]\n");
}

// The two permissions differ, so the answer tells which one was asked for. Just the exact word
// "microphone" right after the command selects the microphone; "mic", "Microphone" or no word at
// all fall back to the camera.
TEST(CameraTool, RequestAsksForTheNamedMedium) {
    ScriptedPlatform platform;
    platform.camera = true;
    platform.microphone = false;
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"request"}, "granted\n"},
        {{"request", "mic"}, "granted\n"},
        {{"request", "Microphone"}, "granted\n"},
        {{"request", "microphone"}, "denied\n"},
        {{"request", "camera", "microphone"}, "granted\n"},
    };
    for (const auto& c : cases) {
        const Finished finished = runTool(platform, c.arguments);
        EXPECT_EQ(finished.status, 0);
        EXPECT_EQ(finished.out, c.out) << testing::PrintToString(c.arguments);
    }
    // With both permissions off the bare request turns to denied, which shows that the answers
    // above came from the camera's setting.
    platform.camera = false;
    EXPECT_EQ(runTool(platform, {"request"}).out, "denied\n");
}

// The full line is compared as text, since parsing it would hide the order of the keys. A missing
// accessibility permission reads "ask", where the other two read "denied".
TEST(CameraTool, StatusReportsThreePermissionsInFixedOrder) {
    const struct {
        bool camera, microphone, accessibility;
        std::string out;
    } cases[] = {
        {true, false, false, R"({"camera":"granted","microphone":"denied","accessibility":"ask"})"},
        {false, true, true, R"({"camera":"denied","microphone":"granted","accessibility":"granted"})"},
    };
    for (const auto& c : cases) {
        ScriptedPlatform platform;
        platform.camera = c.camera;
        platform.microphone = c.microphone;
        platform.accessibility = c.accessibility;
        const Finished finished = runTool(platform, {"status", "ignored"});
        EXPECT_EQ(finished.status, 0);
        EXPECT_EQ(finished.out, c.out + "\n");
    }
}

TEST(CameraTool, ChoosesTheWantedCameraElseTheFirst) {
    const std::vector<capture::Camera> cameras = {
        {"front", "Front", capture::CameraKind::builtIn, {}},
        {"usb", "USB", capture::CameraKind::external, {}},
    };
    // The result points into the list that was passed in, so addresses are compared and the list
    // has to outlive the pointer.
    EXPECT_EQ(CameraTool::chooseCamera(cameras, "usb"), &cameras[1]);
    EXPECT_EQ(CameraTool::chooseCamera(cameras, "front"), &cameras[0]);
    EXPECT_EQ(CameraTool::chooseCamera(cameras, "default"), &cameras[0]);
    EXPECT_EQ(CameraTool::chooseCamera(cameras, "unknown"), &cameras[0]);
    // "USB" is the second camera's name but not its id, "usb"; ids are matched with exact case, so
    // the first camera is taken.
    EXPECT_EQ(CameraTool::chooseCamera(cameras, "USB"), &cameras[0]);
    EXPECT_EQ(CameraTool::chooseCamera({}, "default"), nullptr);
    EXPECT_EQ(CameraTool::chooseCamera({}, "usb"), nullptr);
}

// The level is (power + 60) / 60 held between 0 and 1: -30 gives 30 / 60 = 0.5, -9.0309 gives
// 50.9691 / 60 = 0.84949, and 6 would give 1.1 and is capped at 1. Silence as minus infinity must
// come out as 0.
TEST(CameraTool, LevelIsLinearInDecibelsFromMinus60) {
    const struct {
        float power, level;
    } cases[] = {
        {-INFINITY, 0}, {-160, 0}, {-60, 0}, {-30, 0.5f}, {0, 1}, {6, 1}, {-9.0309f, 0.84949f},
    };
    for (const auto& c : cases) EXPECT_NEAR(CameraTool::level(c.power), c.level, 1e-5) << c.power;
}

}  // namespace
