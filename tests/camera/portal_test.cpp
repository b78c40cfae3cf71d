// vantry-camera inside a Flatpak-like sandbox, end to end against a private
// desktop session: the real xdg-desktop-portal, permission store, PipeWire
// and WirePlumber, a test camera and an Access dialog the test answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/platform/capture/portal/test_pattern.h"
#include "tests/platform/capture/support/portal_desktop.h"
#include "tests/platform/capture/support/probe.h"
#include "tests/support/run.h"

namespace {

using namespace std::chrono_literals;
using capture_testing::Child;
using capture_testing::DesktopParts;
using capture_testing::Finished;
using capture_testing::PortalDesktop;

const std::string program = testing_support::tool("vantry-camera");
// The upper bound for things that should happen, generous because a whole desktop session is
// involved; it is not spent when they happen sooner.
constexpr auto endTimeout = 30s;
// How long to watch for a dialog that must not appear. This wait is spent in full whenever the
// test passes, so it is kept short.
constexpr auto noDialogWait = 200ms;
const std::string accessOff = "camera access is off (System Settings › Privacy & Security › Camera)\n";

// Runs the tool in the desktop's sandbox to its end, for commands that finish without being told
// to stop.
Finished runSandboxed(PortalDesktop& desktop, const std::vector<std::string>& arguments,
                      const std::string& tool = program) {
    return desktop.sandboxed(tool, arguments)->finish(endTimeout);
}

// Records for a while; the finished run.
Finished recordFor(PortalDesktop& desktop, const std::string& output, std::chrono::milliseconds length,
                   const std::string& device = "default") {
    std::unique_ptr<Child> child = desktop.sandboxed(program, {"record", device, output});
    std::optional<std::string> started = child->readLine(endTimeout);
    // Without a "started" line there is nothing to record, so a run that failed is not waited for.
    if (started && started->starts_with("started ")) std::this_thread::sleep_for(length);
    child->send("stop\n");
    Finished finished = child->finish(endTimeout);
    // readLine has already taken the first line out of what finish returns, so it is put back to
    // give callers the whole output.
    if (started) finished.out = *started + "\n" + finished.out;
    return finished;
}

// One row of the access table: the state before, what the dialog would answer, and what must
// follow. The dialog's answer is set even where no dialog may appear, and there it is the opposite
// of the stored one, so a wrongly shown dialog would change the result.
struct AccessCase {
    const char* name;
    const char* stored;  // "" for nothing stored
    const char* dialog;
    const char* answer;  // the request's line
    bool dialogShown;
    const char* storedAfter;
};

TEST(PortalCamera, RequestFollowsTheStoredAnswerAndTheDialog) {
    const AccessCase cases[] = {
        {"nothing stored, granted", "", "grant", "granted", true, "yes"},
        {"nothing stored, denied", "", "deny", "denied", true, "no"},
        {"nothing stored, cancelled", "", "cancel", "denied", true, "no"},
        {"stored yes", "yes", "deny", "granted", false, "yes"},
        {"stored no", "no", "grant", "denied", false, "no"},
        // The portal shows the dialog each time but hands out the camera
        // only on a stored yes: an "ask" never leads to frames.
        {"stored ask, granted", "ask", "grant", "denied", true, "ask"},
        {"stored ask, denied", "ask", "deny", "denied", true, "ask"},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a desktop of its own, because an answer filed by one row would decide the
        // next.
        PortalDesktop desktop(DesktopParts{.dialog = c.dialog});
        if (*c.stored) desktop.storePermission(c.stored);

        const Finished request = runSandboxed(desktop, {"request"});
        EXPECT_EQ(request.status, 0);
        EXPECT_EQ(request.out, std::string(c.answer) + "\n");
        EXPECT_EQ(request.err, "");
        // Looks for the dialog and the stored answer before the recording below, which may ask
        // again, so that both speak of the request alone.
        const std::optional<std::string> dialog = desktop.dialogLine(c.dialogShown ? endTimeout : noDialogWait);
        EXPECT_EQ(dialog, c.dialogShown ? std::optional<std::string>("dialog " + std::string(PortalDesktop::appId))
                                        : std::nullopt);
        EXPECT_EQ(desktop.storedPermission(), c.storedAfter);

        const Finished record = recordFor(desktop, desktop.folder() + "/take.mov", 1s);
        // A recording must agree with the request: it has frames just where the request said
        // granted, and otherwise fails with the access line.
        const bool frames = std::string(c.answer) == "granted";
        EXPECT_EQ(record.status, frames ? 0 : 1) << record.err;
        EXPECT_EQ(record.err, frames ? "" : accessOff);
        if (frames) {
            EXPECT_TRUE(capture_testing::decodes(desktop.folder() + "/take.mov"));
        }
    }
}

// Recording needs no request beforehand: one run raises the dialog, waits for its answer, files it
// and goes on to record.
TEST(PortalCamera, AFirstRecordingAsksThenRecords) {
    PortalDesktop desktop;
    const std::string movie = desktop.folder() + "/take.mov";
    const Finished record = recordFor(desktop, movie, 1s);
    EXPECT_EQ(record.status, 0) << record.err;
    EXPECT_TRUE(record.out.starts_with("started ")) << record.out;
    // The dialog's line is read after the run has ended; it is kept until then, so the order of
    // these checks doesn't matter.
    EXPECT_EQ(desktop.dialogLine(endTimeout), "dialog " + std::string(PortalDesktop::appId));
    EXPECT_EQ(desktop.storedPermission(), "yes");
    EXPECT_TRUE(capture_testing::decodes(movie));
}

TEST(PortalCamera, StatusSaysWhatTheSandboxCanKnow) {
    // Behind the bus proxy the permission store is out of reach: a camera
    // that is handed out is granted; otherwise the sandbox cannot tell a
    // stored no from a question not yet asked.
    const std::pair<const char*, const char*> cases[] = {
        {"", "ask"}, {"yes", "granted"}, {"no", "ask"}, {"ask", "ask"}};
    for (const auto& [stored, word] : cases) {
        SCOPED_TRACE(stored);
        PortalDesktop desktop;
        if (*stored) desktop.storePermission(stored);
        const Finished status = runSandboxed(desktop, {"status"});
        EXPECT_EQ(status.status, 0);
        const std::string out = status.out;
        // The comparison stops where the microphone's word begins, which leaves that word open.
        EXPECT_TRUE(out.starts_with("{\"camera\":\"" + std::string(word) + "\",\"microphone\":\"")) << out;
        EXPECT_FALSE(desktop.dialogLine(noDialogWait)) << "status must not ask";
    }
}

// The same desktop is listed before and after the permission is stored, so the change in the list
// comes from the permission alone.
TEST(PortalCamera, ListNamesTheCameraNodesOnceAccessIsGranted) {
    PortalDesktop desktop;
    // Before access PipeWire shows no node: the portal's camera is "default".
    EXPECT_EQ(runSandboxed(desktop, {"list"}).out, "[{\"id\":\"default\",\"name\":\"Camera\"}]\n");
    desktop.storePermission("yes");
    EXPECT_EQ(runSandboxed(desktop, {"list"}).out,
              "[{\"id\":\"vantry-test-camera\",\"name\":\"Vantry Test Camera\"}]\n");
    EXPECT_FALSE(desktop.dialogLine(noDialogWait)) << "list must not ask";
}

// The missing camera is reported the same way with and without a stored yes, so it comes before
// any word about access.
TEST(PortalCamera, WithoutACameraNothingIsListedOrRecorded) {
    PortalDesktop desktop(DesktopParts{.camera = std::nullopt});
    for (const char* stored : {"", "yes"}) {
        SCOPED_TRACE(stored);
        if (*stored) desktop.storePermission(stored);
        EXPECT_EQ(runSandboxed(desktop, {"list"}).out, "[]\n");
        // This run ends by itself, so it needs neither the wait nor the stop line of recordFor.
        const Finished record = runSandboxed(desktop, {"record", "default", desktop.folder() + "/take.mov"});
        EXPECT_EQ(record.status, 1);
        EXPECT_EQ(record.err, "no camera found\n");
    }
}

// A decoded picture of the test camera, as RGB rows.
struct Picture {
    // Not owned: it points into the bytes returned by decodedFrames, which must outlive the
    // picture.
    const uint8_t* rgb;
    // Rows follow each other without padding, three bytes a pixel, so with a width of 320 the
    // pixel (2, 1) starts at byte (320 + 2) * 3 = 966. Coordinates are not checked.
    test_pattern::Rgb at(int x, int y) const {
        const uint8_t* p = rgb + (y * test_pattern::width + x) * 3;
        return {p[0], p[1], p[2]};
    }
};

constexpr size_t frameSize = size_t(test_pattern::width) * test_pattern::height * 3;

// Every frame stored in the movie, once (none made up to keep a constant
// rate), as RGB pictures one after another.
std::string decodedFrames(const std::string& movie) {
    const std::string raw = movie + ".rgb";
    // Raw rgb24 output has no headers or padding, so frame i starts at i * frameSize and the
    // file's length gives the number of frames.
    testing_support::mustRun("ffmpeg", {"-nostdin", "-v", "error", "-i", movie, "-fps_mode", "passthrough", "-f",
                                        "rawvideo", "-pix_fmt", "rgb24", "-y", raw});
    std::ifstream file(raw, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // A remainder means that the movie's picture size is not the test pattern's, and every offset
    // computed from frameSize would be off.
    EXPECT_EQ(bytes.size() % frameSize, 0u);
    return bytes;
}

// Compares channel by channel with some slack, as conversion between colour formats and lossy
// coding shift the values. A channel of 200 against 160 passes, 200 against 152 differs by the
// full 48 and fails.
bool near(test_pattern::Rgb a, test_pattern::Rgb b) {
    constexpr int tolerance = 48;
    return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance && std::abs(a.b - b.b) < tolerance;
}

// The frame counter drawn into the picture, read at the squares' centres.
uint32_t counterOf(const Picture& picture) {
    using namespace test_pattern;
    // The leftmost square is the highest bit: after light, dark, light the counter has gone
    // through 1, 2 and 5.
    uint32_t counter = 0;
    for (int bit = 0; bit < counterBits; ++bit) {
        const Rgb c = picture.at(bit * squareSide + squareSide / 2, counterTop + squareSide / 2);
        // A square counts as light when the mean of its three channels is above 128, which leaves
        // wide room for coding losses on both sides.
        counter = counter << 1 | ((c.r + c.g + c.b) / 3 > 128 ? 1 : 0);
    }
    return counter;
}

// Checks content, not just that the movie decodes: the colour bars must be right for each pixel
// format the camera delivers, and the counter drawn into the pictures must rise.
TEST(PortalCamera, RecordingHoldsTheCamerasPicturesInOrder) {
    using namespace test_pattern;
    // One packed RGB format, one packed YUV with 4:2:2 chroma and one planar YUV with 4:2:0, so
    // the conversion is tried with different memory layouts.
    for (const char* format : {"RGBx", "YUY2", "I420"}) {
        SCOPED_TRACE(format);
        PortalDesktop desktop(DesktopParts{.camera = format});
        desktop.storePermission("yes");
        const std::string movie = desktop.folder() + "/take.mov";
        const Finished record = recordFor(desktop, movie, 1500ms, "vantry-test-camera");
        ASSERT_EQ(record.status, 0) << record.err;
        // The leading line feed demands a line before "done", which is the "started" line that
        // recordFor put back.
        EXPECT_TRUE(record.out.ends_with("\ndone\n")) << record.out;
        EXPECT_EQ(record.err, "");

        const std::string bytes = decodedFrames(movie);
        const size_t frames = bytes.size() / frameSize;
        // Also guards the loop below, which would pass without checking anything on an empty
        // movie.
        ASSERT_GE(frames, 15u);
        std::optional<uint32_t> previous;
        for (size_t i = 0; i < frames; ++i) {
            const Picture picture{reinterpret_cast<const uint8_t*>(bytes.data()) + i * frameSize};
            // Each bar is read at its centre, away from edges blurred by coding: with a width of
            // 320, bar 3 is read at 3 * 320 / 8 + 20 = 140.
            for (int bar = 0; bar < 8; ++bar)
                ASSERT_TRUE(near(picture.at(bar * width / 8 + width / 16, height / 4), bars[bar]))
                    << "frame " << i << ", bar " << bar;
            const uint32_t counter = counterOf(picture);
            if (previous) {
                // Strictly greater, so a repeated picture fails as well as a swapped one. Jumps
                // are allowed, because a dropped frame is not an error here.
                ASSERT_GT(counter, *previous) << "frame " << i << " is out of order";
            }
            previous = counter;
        }
    }
}

// A pause has to show in two ways: the movie's times run on as if nothing had happened, while the
// pictures jump ahead by what was drawn in the meantime.
TEST(PortalCamera, PausedFramesAreLeftOutWithoutAGap) {
    PortalDesktop desktop;
    desktop.storePermission("yes");
    const std::string movie = desktop.folder() + "/take.mov";
    std::unique_ptr<Child> child = desktop.sandboxed(program, {"record", "default", movie});
    ASSERT_TRUE(child->readLine(endTimeout).value_or("").starts_with("started "));
    std::this_thread::sleep_for(1s);
    child->send("pause\n");
    std::this_thread::sleep_for(1500ms);
    child->send("resume\n");
    std::this_thread::sleep_for(1s);
    child->send("stop\n");
    const Finished finished = child->finish(endTimeout);
    EXPECT_EQ(finished.status, 0);
    // The "started" line was read above, so this also shows that pause and resume print nothing on
    // stdout.
    EXPECT_EQ(finished.out, "done\n");

    const std::vector<double> times = capture_testing::packetTimes(movie);
    // Were the 1.5 s pause kept in the time stamps, one step would be far above 0.2 s.
    for (size_t i = 1; i < times.size(); ++i) ASSERT_LT(times[i] - times[i - 1], 0.2) << "a gap at " << times[i - 1];
    // The counter jumps over the frames drawn while paused.
    const std::string bytes = decodedFrames(movie);
    const auto* frames = reinterpret_cast<const uint8_t*>(bytes.data());
    uint32_t largestStep = 0;
    for (size_t i = 1; i < bytes.size() / frameSize; ++i) {
        const uint32_t step = counterOf({frames + i * frameSize}) - counterOf({frames + (i - 1) * frameSize});
        largestStep = std::max(largestStep, step);
    }
    // Without the pause taking effect, neighbouring frames would differ by small steps. A movie
    // without frames fails here too, since the largest step then stays 0.
    EXPECT_GE(largestStep, 15u) << "no frames left out";
}

// The movie must be playable from what has reached the disk so far, because SIGKILL can't be
// caught and gives the tool no chance to finish the file.
TEST(PortalCamera, AKilledRecordingLeavesAPlayableMovie) {
    PortalDesktop desktop;
    desktop.storePermission("yes");
    const std::string movie = desktop.folder() + "/take.mov";
    std::unique_ptr<Child> child = desktop.sandboxed(program, {"record", "default", movie});
    ASSERT_TRUE(child->readLine(endTimeout).value_or("").starts_with("started "));
    // Past the second two-second fragment: the encoder holds frames back, so
    // the first one may still be unwritten a little after two seconds.
    std::this_thread::sleep_for(5s);
    child->signal(SIGKILL);
    // Waits for the child to be gone before the file is read; the status of a killed process is of
    // no interest.
    child->finish(endTimeout);
    EXPECT_TRUE(capture_testing::decodes(movie));
    // Asks for a real stretch of footage out of the five seconds, as a movie with next to nothing
    // in it could decode too.
    EXPECT_GE(capture_testing::packetTimes(movie).size(), 30u);
}

// Here a stored no is reported as denied, where the sandboxed tool above can say no more than ask.
TEST(PortalCamera, OutsideASandboxTheStoredAnswerIsRead) {
    // Asked for by the environment, the portal files the answers of every
    // unsandboxed program under the empty app id, and the store is in reach.
    const std::pair<const char*, const char*> cases[] = {
        {"", "ask"}, {"yes", "granted"}, {"no", "denied"}, {"ask", "ask"}};
    for (const auto& [stored, word] : cases) {
        SCOPED_TRACE(stored);
        PortalDesktop desktop;
        // The second argument files the answer under the empty app id; the sandbox's own id would
        // not be looked up for this run.
        if (*stored) desktop.storePermission(stored, "");
        const Finished status = desktop.unsandboxed(program, {"status"})->finish(endTimeout);
        EXPECT_EQ(status.status, 0);
        EXPECT_TRUE(status.out.starts_with("{\"camera\":\"" + std::string(word) + "\",")) << status.out;
    }
}

// A dialog nobody answers must not hang the request: it ends as an ordinary denial with status 0
// and an empty stderr.
TEST(PortalCamera, AnUnansweredDialogIsClosedAndDenied) {
    PortalDesktop desktop(DesktopParts{.dialog = "silent"});
    // The test-only build gives up after two seconds, not minutes.
    const Finished request = runSandboxed(desktop, {"request"}, testing_support::tool("vantry-camera-portal-quick"));
    EXPECT_EQ(request.status, 0);
    EXPECT_EQ(request.out, "denied\n");
    EXPECT_EQ(request.err, "");
    EXPECT_EQ(desktop.dialogLine(endTimeout), "dialog " + std::string(PortalDesktop::appId));
    // The tool doesn't just stop waiting: the dialog itself has to be taken off the screen, which
    // its second line reports.
    EXPECT_EQ(desktop.dialogLine(endTimeout), "closed");
    // A dialog taken away ends like one dismissed: the portal files a no.
    EXPECT_EQ(desktop.storedPermission(), "no");
}

// The permission is stored beforehand, so the empty list can't be blamed on access. Without the
// session manager the tool behaves as on a machine without a camera: list succeeds with an empty
// array and record fails.
TEST(PortalCamera, WithoutWirePlumberNoCameraIsReached) {
    PortalDesktop desktop(DesktopParts{.sessionManager = false});
    desktop.storePermission("yes");
    const Finished list = runSandboxed(desktop, {"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "[]\n");
    const Finished record = runSandboxed(desktop, {"record", "default", desktop.folder() + "/take.mov"});
    EXPECT_EQ(record.status, 1);
    EXPECT_EQ(record.out, "");
    EXPECT_EQ(record.err, "no camera found\n");
}

}  // namespace
