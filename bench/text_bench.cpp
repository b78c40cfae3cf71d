// Speed of the text mode on the benchmark recording (bench/text_recording.h):
// the tool as the host runs it, against recognising every look in full; and
// what a look at a still screen costs.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/child.h"
#include "bench/full_reads.h"
#include "bench/text_recording.h"
#include "matte/screentext/constants.h"
#include "matte/screentext/looks.h"
#include "matte/screentext/reader.h"
#include "platform/media/asset.h"
#include "platform/media/frame_reader.h"
#include "platform/system/format.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double threadProcessor() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct EveryLook {
    int looks = 0, sampled = 0;
    double wall = 0, processor = 0;  // seconds spent on the sampled looks
    full_reads::Agreement agreement;  // on the sampled looks the tool read too
};

// Walks the looks of the recording and recognises every `every`-th in full;
// where the tool read that look too, compares the lines.
EveryLook sampleFullReads(const std::string& path, int every,
                          const std::map<std::string, std::vector<full_reads::ToolLine>>& toolReads) {
    EveryLook result;
    full_reads::forEachLook(path, [&](double time, const cv::Mat& luma) {
        if (result.looks++ % every != 0) return;
        auto start = Clock::now();
        double processor = threadProcessor();
        std::vector<vision::TextLine> lines = TextReader::read(luma, 1);
        result.wall += since(start);
        result.processor += threadProcessor() - processor;
        ++result.sampled;
        auto tool = toolReads.find(fixed3(time));
        if (tool != toolReads.end()) full_reads::compare(tool->first, tool->second, lines, result.agreement);
    });
    return result;
}

// Microseconds per look at an unchanged 1080p frame: grid, change, profile, scroll test.
double stillLookMicroseconds(const std::string& path) {
    media::Asset asset(path);
    media::FrameReader frames(asset, media::PixelFormat::nv12);
    std::optional<double> time;
    while ((time = frames.next()) && *time < text_bench::scrollEnds + 1) {
    }
    if (!time) return 0;
    cv::Mat luma = frames.pixels().luma.clone();
    TextReader::Looks looks;
    TextReader::lookAt(looks, luma, 0);
    constexpr int rounds = 2000;
    auto start = Clock::now();
    for (int i = 1; i <= rounds; ++i) TextReader::lookAt(looks, luma, i * TextReader::lookEvery);
    return since(start) / rounds * 1e6;
}

}  // namespace

int main() {
    const std::string folder = VANTRY_BENCH_DATA;
    std::filesystem::create_directories(folder);
    const std::string recording = folder + "/text-bench.mp4";
    std::printf("recording: %s (made once)\n", recording.c_str());
    std::fflush(stdout);
    text_bench::makeRecording(recording);

    bench::Finished tool = bench::runTimed(VANTRY_BIN_DIR "/vantry-matte", {"text", recording});
    int reads = bench::linesStartingWith(tool.out, "read "), same = bench::linesStartingWith(tool.out, "same ");
    std::printf("text mode:            %.1f s wall, %.1f s processor (exit %d), %d looks, %d read, %d same\n",
                tool.seconds, tool.processor, tool.status, reads + same, reads, same);
    std::fflush(stdout);

    constexpr int every = 24;
    EveryLook full = sampleFullReads(recording, every, full_reads::toolReads(tool.out));
    double wall = full.sampled ? full.wall / full.sampled * full.looks : 0;
    double processor = full.sampled ? full.processor / full.sampled * full.looks : 0;
    std::printf("every look read in full: %.1f s wall, %.1f s processor, estimated from %d of %d looks\n", wall,
                processor, full.sampled, full.looks);
    std::printf("speed-up:             %.1fx wall, %.1fx processor\n", tool.seconds > 0 ? wall / tool.seconds : 0,
                tool.processor > 0 ? processor / tool.processor : 0);
    std::printf("lines read alike:     %d of %d, on the sampled looks the tool read\n", full.agreement.agreeing,
                full.agreement.compared);
    for (const full_reads::Difference& d : full.agreement.differences)
        std::printf("  differs at %s: «%s» | «%s»\n", d.time.c_str(), d.tool.c_str(), d.full.c_str());
    std::printf("still look:           %.0f us (grid, change, profile, scroll test)\n",
                stillLookMicroseconds(recording));
    return 0;
}
