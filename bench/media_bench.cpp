// The matte movie pipeline against the ffmpeg command line: decode 1080p,
// scale to 960×540, encode H.264 at 4 Mbit/s with the same x264 preset.
// Also the command line's speed for the faster and slower presets, which is
// how MovieWriter::preset was chosen.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "bench/child.h"
#include "platform/media/asset.h"
#include "platform/media/frame_reader.h"
#include "platform/media/movie_writer.h"

namespace {

// Generates a synthetic clip in a fresh temporary folder, then times passes over it one after
// another: the in-process media classes, the ffmpeg program and decoding alone, then ffmpeg again
// for each of several presets. In-process passes take differences of clock readings while child
// runs bring their figures from bench::runTimed; both end up as a Timing, so the same report
// serves them. The frame count of the in-process pipeline is the divisor of every fps figure, so
// that pass has to come before the printing.
constexpr double sourceSeconds = 10;
constexpr int rate = 30;

using Clock = std::chrono::steady_clock;

using bench::processorSeconds;
using bench::secondsSince;

struct Timing {
    double wall, processor;
};

// Runs a program of PATH without a shell; exits the bench when it fails.
Timing runTimed(const std::vector<std::string>& arguments) {
    // The first element is the program and the rest are its arguments, so the list must not be
    // empty.
    const bench::Finished run = bench::runTimed(arguments.front(), {arguments.begin() + 1, arguments.end()});
    if (run.status != 0) {
        std::fprintf(stderr, "%s failed\n", arguments.front().c_str());
        std::exit(1);
    }
    return {run.seconds, run.processor};
}

struct Run {
    int frames;
    Timing timing;
};

// Processor time is a running total, so the caller takes its starting value next to the wall
// clock's and only the difference counts.
Timing since(Clock::time_point start, double processorStart) {
    return {secondsSince(start), processorSeconds() - processorStart};
}

Run ourPipeline(const std::string& source, const std::string& output) {
    // Both clocks start before the asset is opened, so set-up counts here just as process start-up
    // counts for the command line.
    Clock::time_point start = Clock::now();
    double processorStart = processorSeconds();
    media::Asset asset(source);
    media::FrameReader reader(asset, media::PixelFormat::bgra);
    media::MovieWriter writer(output, 960, 540, asset.videoTrack()->transform, asset.videoTrack()->frameRate);
    int frames = 0;
    while (std::optional<double> time = reader.next()) {
        // Passing the canvas's own size lets cv::resize write into the existing buffer when the
        // types match. From 1920x1080, INTER_AREA averages each 2x2 block into one pixel.
        cv::resize(reader.pixels().bgra, writer.canvas(), writer.canvas().size(), 0, 0, cv::INTER_AREA);
        writer.append(*time);
        ++frames;
    }
    // Finishing belongs inside the timed span: the Timing is taken only afterwards.
    writer.finish();
    return {frames, since(start, processorStart)};
}

// Decoding and BGRA conversion alone: the reading half of the pipeline.
Run readingOnly(const std::string& source) {
    Clock::time_point start = Clock::now();
    double processorStart = processorSeconds();
    media::Asset asset(source);
    media::FrameReader reader(asset, media::PixelFormat::bgra);
    int frames = 0;
    // The result of pixels() is dropped; the call keeps its cost in the measurement.
    for (; reader.next(); ++frames) reader.pixels();
    return {frames, since(start, processorStart)};
}

Timing commandLine(const std::string& source, const std::string& output, const std::string& preset) {
    // The -y matters to the preset loop, which writes the same output file on each turn.
    return runTimed({"ffmpeg", "-nostdin", "-y", "-i", source, "-vf", "scale=960:540", "-c:v", "libx264", "-preset",
                     preset, "-b:v", "4M", "-an", "-f", "mov", output});
}

}  // namespace

int main() {
    std::string folder = (std::filesystem::temp_directory_path() / "vantry-media-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so folder holds the real name from here on.
    if (!mkdtemp(folder.data())) return 1;
    std::string source = folder + "/source-1080p.mp4";
    std::printf("making %g s of 1920x1080 at %d frames/s (testsrc2)...\n", sourceSeconds, rate);
    std::fflush(stdout);
    runTimed({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
              "testsrc2=size=1920x1080:rate=" + std::to_string(rate) + ":duration=" + std::to_string(sourceSeconds),
              "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", source});

    Run ours = ourPipeline(source, folder + "/ours.mov");
    Timing theirs = commandLine(source, folder + "/theirs.mov", media::MovieWriter::preset);
    Run reading = readingOnly(source);
    // Starts at zero, so a failed getloadavg prints 0.0.
    double load[1] = {};
    getloadavg(load, 1);
    std::printf("\ndecode 1080p -> 960x540 -> H.264 4 Mbit/s, preset %s, %d frames, load average %.1f\n",
                media::MovieWriter::preset, ours.frames, load[0]);
    std::printf("%-14s %8s %8s %10s %14s\n", "", "seconds", "fps", "real time", "processor s");
    auto line = [&](const char* name, const Timing& t) {
        // For example, 300 frames of a 10 s clip in 2 s of wall time give 150.0 fps and 5.00x real
        // time.
        std::printf("%-14s %8.2f %8.1f %9.2fx %14.2f\n", name, t.wall, ours.frames / t.wall, sourceSeconds / t.wall,
                    t.processor);
    };
    line("MovieWriter", ours.timing);
    line("ffmpeg CLI", theirs);
    line("reading only", reading.timing);
    std::printf("ours / CLI: %.2fx the wall time, %.2fx the processor time (goals: >= 3x real time, <= 1.5x the CLI)\n",
                ours.timing.wall / theirs.wall, ours.timing.processor / theirs.processor);

    std::printf("\nthe same pipeline on the command line by preset:\n");
    for (const char* preset : {"ultrafast", "superfast", "veryfast", "faster", "medium"}) {
        Timing t = commandLine(source, folder + "/preset.mov", preset);
        std::printf("%-10s %8.1f fps %8.2fx real time %8.2f processor s\n", preset, ours.frames / t.wall,
                    sourceSeconds / t.wall, t.processor);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
