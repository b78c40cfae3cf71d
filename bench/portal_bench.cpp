// Figures for vantry-camera in a sandbox: how long the private portal desktop
// of the tests takes to start, what list, status and request cost through
// the portal, and a recording from the PipeWire test camera.
//
//   portal_bench [seconds]     the recording runs this long (default 10)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/child.h"
#include "tests/platform/capture/support/portal_desktop.h"
#include "tests/platform/capture/support/probe.h"
#include "tests/support/run.h"

namespace {

using Clock = std::chrono::steady_clock;
using capture_testing::PortalDesktop;
constexpr int starts = 5;

using bench::secondsSince;

// Processor time of the ended children: the desktop's services, the tool and
// its sandbox once they are reaped.
using bench::waitedChildrenProcessorSeconds;

void timeCommand(PortalDesktop& desktop, const std::vector<std::string>& arguments) {
    const double cpu = waitedChildrenProcessorSeconds();
    const Clock::time_point start = Clock::now();
    const capture_testing::Finished finished =
        desktop.sandboxed(testing_support::tool("vantry-camera"), arguments)->finish(std::chrono::seconds(30));
    std::printf("%-8s %6.3f s wall, %6.3f s cpu (tool and bwrap)  -> %s", arguments[0].c_str(), secondsSince(start),
                waitedChildrenProcessorSeconds() - cpu, finished.out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;

    for (int i = 0; i < starts; ++i) {
        const Clock::time_point start = Clock::now();
        const double cpu = waitedChildrenProcessorSeconds();
        double ready;
        {
            PortalDesktop desktop;
            ready = secondsSince(start);
        }
        std::printf("desktop start %d: %.3f s wall to ready; %.3f s cpu of its services over their life\n", i + 1,
                    ready, waitedChildrenProcessorSeconds() - cpu);
    }

    PortalDesktop desktop;
    desktop.storePermission("yes");
    for (const char* command : {"list", "status", "request"}) timeCommand(desktop, {command});

    const std::string movie = desktop.folder() + "/take.mov";
    const double cpu = waitedChildrenProcessorSeconds();
    std::unique_ptr<capture_testing::Child> recording =
        desktop.sandboxed(testing_support::tool("vantry-camera"), {"record", "default", movie});
    const std::optional<std::string> started = recording->readLine(std::chrono::seconds(30));
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    recording->send("stop\n");
    const capture_testing::Finished finished = recording->finish(std::chrono::seconds(60));
    const double wall = secondsSince(start);
    const auto times = capture_testing::packetTimes(movie);
    std::printf("record 320x240 RGBx at 30/s: %s, status %d, %zu frames in %.2f s (%.1f/s), %.3f s cpu of the tool "
                "(%.1f%% of one core)\n",
                started.value_or("no started line").c_str(), finished.status, times.size(), wall,
                double(times.size()) / wall, waitedChildrenProcessorSeconds() - cpu, 100 * (waitedChildrenProcessorSeconds() - cpu) / wall);
}
