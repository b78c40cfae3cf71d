// Figures for vantry-camera: recording a 720p30 synthetic camera (frames
// written, frames missing from the timeline, CPU shares) and the pace of the
// voice command's level lines against a private PulseAudio server.
//
//   camera_bench [seconds]     each measurement runs this long (default 60)

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "bench/child.h"
#include "platform/capture/av.h"
#include "platform/capture/camera_session.h"
#include "tests/platform/capture/support/child.h"
#include "tests/platform/capture/support/pulse_daemon.h"
#include "tests/platform/capture/support/scripted_platform.h"

namespace {

using Clock = std::chrono::steady_clock;
// Frame size and pace are shared by the synthetic camera, the gap count and the printed header, so
// the figures describe the stream that was asked for.
constexpr int width = 1280, height = 720, rate = 30;
constexpr double sourceAloneSeconds = 10;

using bench::secondsSince;

// Cores busy while only the synthetic source is read (its drawing is not
// encoding work, so it is taken off the recording's figure).
double sourceAloneShare(const capture::CameraInput& input) {
    // A source that can't be opened gives NAN, which carries through the subtraction in
    // benchRecording, so the encoding figure prints as nan instead of a wrong number.
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, input.url.c_str(), av_find_input_format(input.format.c_str()), nullptr) < 0)
        return NAN;
    media::ffmpeg::Input source(raw);
    media::ffmpeg::PacketPtr packet = media::ffmpeg::makePacket();
    const double cpu = bench::processorSeconds();
    const Clock::time_point start = Clock::now();
    // Ends at the time limit or at the first failed read. The result is divided by the time that
    // really passed, so an early end still gives a share per second.
    while (secondsSince(start) < sourceAloneSeconds && av_read_frame(source.get(), packet.get()) >= 0)
        av_packet_unref(packet.get());
    return (bench::processorSeconds() - cpu) / secondsSince(start);
}

// Lets the benchmark thread wait for the end of a recording. The semaphore keeps a release that
// comes before the acquire, so an early finish isn't missed.
struct Watcher final : capture::RecordingDelegate {
    std::binary_semaphore finished{0};
    std::optional<std::string> failure;
    void recordingStarted() override {}
    void recordingFinished(const std::optional<std::string>& f) override {
        // Stored before the release: the waiting thread reads it only after its acquire, so it
        // sees the finished value without a lock.
        failure = f;
        finished.release();
    }
};

// Presentation times in seconds of the movie's video packets.
std::vector<double> frameTimes(const std::string& path) {
    std::vector<double> times;
    AVFormatContext* raw = nullptr;
    // A movie that can't be opened gives an empty list, which benchRecording handles as zero
    // frames and zero duration.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return times;
    media::ffmpeg::Input movie(raw);
    media::ffmpeg::PacketPtr packet = media::ffmpeg::makePacket();
    while (av_read_frame(movie.get(), packet.get()) >= 0) {
        times.push_back(double(packet->pts) * av_q2d(movie->streams[packet->stream_index]->time_base));
        av_packet_unref(packet.get());
    }
    // Packets are read in stored order, which need not be presentation order. The gap count
    // compares neighbours, so the times have to ascend.
    std::sort(times.begin(), times.end());
    return times;
}

void benchRecording(double seconds) {
    const capture::Camera camera = capture_testing::syntheticCamera("bench", width, height, rate);
    capture::av::prepare();
    const double sourceShare = sourceAloneShare(camera.input);

    const std::string path = (std::filesystem::temp_directory_path() / "vantry-camera-bench.mov").string();
    // Declared outside the block so that it outlives the session that reports to it.
    Watcher watcher;
    double cpu = 0, wall = 0;
    {
        capture::CameraSession session;
        session.addInput(camera.input);
        session.addOutput();
        // Holds the starting reading until the end, when the difference replaces it. Creating the
        // session and adding its input and output fall before it and aren't counted.
        cpu = bench::processorSeconds();
        const Clock::time_point start = Clock::now();
        session.startRecording(path, watcher);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        session.stopRecording();
        // The clocks are read only after the delegate has reported the end, so the work done after
        // the stop request is part of both figures.
        watcher.finished.acquire();
        wall = secondsSince(start);
        cpu = bench::processorSeconds() - cpu;
    }
    if (watcher.failure) std::printf("recording failed: %s\n", watcher.failure->c_str());

    const std::vector<double> times = frameTimes(path);
    long missing = 0;
    // Each gap is rounded to whole frame periods, less the one that is expected. At 30 fps a gap
    // of 0.1 s is 3 periods, so 2 frames are missing; a gap near 0.033 s gives 0. The clamp stops
    // two equal times from counting as -1.
    for (size_t i = 1; i < times.size(); ++i) missing += std::max(0L, std::lround((times[i] - times[i - 1]) * rate) - 1);
    // The last frame is shown for one period too: a last time of 59.967 s makes a movie of 60.0 s.
    const double duration = times.empty() ? 0 : times.back() + 1.0 / rate;
    std::printf("recording %dx%d at %d fps for %.1f s (wall %.1f s, including the final rewrite)\n", width, height,
                rate, seconds, wall);
    std::printf("  frames written %zu, missing from the timeline %ld, movie %.2f s\n", times.size(), missing,
                duration);
    std::printf("  CPU: recording %.3f cores, synthetic source alone %.3f cores, encoding and writing %.3f cores\n",
                cpu / wall, sourceShare, cpu / wall - sourceShare);
    std::printf("  file %.1f MB (%.2f Mbit/s)\n", double(std::filesystem::file_size(path)) / 1e6,
                double(std::filesystem::file_size(path)) * 8 / 1e6 / std::max(duration, 1e-9));
    std::filesystem::remove(path);
}

void benchLevels(double seconds) {
    // Declared before the child, so it is destroyed after it and the server outlives its client.
    capture_testing::PulseDaemon daemon({"module-sine-source source_name=sine440 rate=48000 frequency=440"});
    capture_testing::Launch launch;
    launch.environment = daemon.environment();
    launch.environment.push_back("PULSE_SOURCE=sine440");
    // The program is looked for beside this executable, whatever the working directory.
    const std::string program = (std::filesystem::canonical("/proc/self/exe").parent_path() / "vantry-camera").string();
    const std::string path = (std::filesystem::temp_directory_path() / "vantry-camera-bench.m4a").string();
    capture_testing::Child child(program, {"voice", path}, launch);

    std::vector<double> arrivals;
    const Clock::time_point start = Clock::now();
    // The time is checked between lines only, so the loop can overrun by one wait for a line.
    while (secondsSince(start) < seconds) {
        std::optional<std::string> line = child.readLine(std::chrono::seconds(5));
        if (!line) break;
        if (line->starts_with("level ")) arrivals.push_back(secondsSince(start));
    }
    // The child is asked to stop and waited for before its file is removed, so that it has had
    // time to finish writing.
    child.send("stop\n");
    child.finish(std::chrono::seconds(30));
    std::filesystem::remove(path);

    std::vector<double> intervals;
    for (size_t i = 1; i < arrivals.size(); ++i) intervals.push_back(arrivals[i] - arrivals[i - 1]);
    // Intervals need at least two arrivals. Returning here also protects the reads of the first
    // element below.
    if (intervals.empty()) {
        std::printf("level lines: none\n");
        return;
    }
    double sum = 0, lowest = intervals[0], highest = intervals[0];
    for (double interval : intervals) {
        sum += interval;
        lowest = std::min(lowest, interval);
        highest = std::max(highest, interval);
    }
    const double mean = sum / double(intervals.size());
    double squares = 0;
    // Spread over the whole set, divided by n: intervals of 0.09 and 0.11 s have mean 0.10 and
    // squares summing to 0.0002, so the deviation is 0.01 s.
    for (double interval : intervals) squares += (interval - mean) * (interval - mean);
    std::printf("level lines over %.1f s: %zu lines, interval mean %.4f s, deviation %.4f s, min %.4f s, max %.4f s\n",
                seconds, arrivals.size(), mean, std::sqrt(squares / double(intervals.size())), lowest, highest);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    // atof gives 0 for text that isn't a number, so this turns away such text along with zero and
    // negative values; the negated form catches NaN as well.
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: camera_bench [seconds]\n");
        return 2;
    }
    benchRecording(seconds);
    benchLevels(seconds);
}
