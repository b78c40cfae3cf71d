// Speed and memory of the matte modes on this machine, printed as figures
// against their targets (the image mode's cut-out: cutout_bench). Run from the
// build tree after setup: bin/matte_bench.
//
// Each mode runs as the shipped tool (model loading included); the wall time
// is what a user waits, the processor time (the child's, all threads) shows
// how much of it is ours when other work shares the machine.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "bench/child.h"
#include "matte/segmentation/masks.h"
#include "matte/segmentation/orientation.h"
#include "matte/video/writer_rules.h"
#include "platform/media/asset.h"
#include "platform/media/frame_reader.h"
#include "platform/media/orientation.h"
#include "platform/vision/engine.h"

namespace {

const std::string bin = VANTRY_BIN_DIR;
const std::string testdata = VANTRY_TESTDATA_DIR;
const std::string data = VANTRY_BENCH_DATA;

void ffmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    if (bench::runTimed("ffmpeg", all).status != 0) {
        std::fprintf(stderr, "ffmpeg failed making %s\n", arguments.back().c_str());
        std::exit(1);
    }
}

// Made once and kept in the bench data folder.
std::string made(const std::string& name, const std::vector<std::string>& ffmpegArguments) {
    const std::string path = data + "/" + name;
    if (!std::filesystem::exists(path)) {
        std::vector<std::string> arguments = ffmpegArguments;
        arguments.push_back(path + ".part.mov");
        ffmpeg(arguments);
        std::filesystem::rename(path + ".part.mov", path);
    }
    return path;
}

// Five seconds at 30 fps of 1920x1080, panning slowly over a real photo.
std::string panOver(const std::string& name, const std::string& photo, const std::string& fit) {
    return made(name, {"-loop", "1", "-i", testdata + "/" + photo, "-vf",
                       fit + ",crop=1920:1080:'min(in_w-1920,12*t)':'min(in_h-1080,12*t)',format=yuv420p", "-r", "30",
                       "-t", "5", "-c:v", "libx264", "-preset", "fast", "-crf", "20"});
}

size_t framesOf(const std::string& path) {
    media::Asset asset(path);
    media::FrameReader reader(asset, media::PixelFormat::bgra);
    size_t count = 0;
    while (reader.next()) ++count;
    return count;
}

void modeLine(const char* what, const bench::Finished& r, size_t frames, const char* target) {
    std::printf("%-46s %6.1f fps  (%zu frames, %6.2f s wall, %6.2f s processor)  target %s%s\n", what,
                frames / r.seconds, frames, r.seconds, r.processor, target, r.status == 0 ? "" : "  FAILED");
}

// Processor seconds per frame of an instance analysis alone, on the clip's
// first frames fitted to the matte's size as the modes hand them over, in this
// process.
double instanceSecondsPerFrame(const std::string& path, int frames,
                               const std::function<void(const cv::Mat&, int)>& analyse) {
    media::Asset asset(path);
    const int turn = Matte::orientation(asset.videoTrack()->transform);
    const cv::Size fit = Matte::outputSize(asset.videoTrack()->width, asset.videoTrack()->height);
    media::FrameReader reader(asset, media::PixelFormat::bgra);
    std::vector<cv::Mat> pictures;
    while (static_cast<int>(pictures.size()) < frames + 1)
        if (reader.next()) pictures.push_back(media::scaledTo(reader.pixels().bgra, fit.width, fit.height).clone());
        else break;
    analyse(pictures.front(), turn);  // loads the models
    const double start = bench::processorSeconds();
    for (size_t i = 1; i < pictures.size(); ++i) analyse(pictures[i], turn);
    return (bench::processorSeconds() - start) / (pictures.size() - 1);
}

void wholeVideo(const std::string& person) {
    const size_t frames = framesOf(person);
    std::printf("\nWhole-video matte, 1080p clip opening on people (%s):\n", person.c_str());
    const struct {
        const char* quality;
        const char* target;
    } levels[] = {{"fast", ">= 20 fps"}, {"balanced", ">= 10 fps"}, {"accurate", "(stated)"}};
    for (const auto& level : levels) {
        const bench::Finished r =
            bench::runTimed(bin + "/vantry-matte", {"video", person, data + "/out.mov", level.quality});
        modeLine(level.quality, r, frames, level.target);
    }
}

// Runs after the children whose peak memory is printed: loading the models
// here would count in the peak memory of children started later.
void subjectPaths(const std::string& person, const std::string& subject) {
    std::printf("\nInstances on every frame, 1080p:\n");
    const size_t personFrames = framesOf(person), subjectFrames = framesOf(subject);
    const bench::Finished kept =
        bench::runTimed(bin + "/vantry-matte", {"video", person, data + "/out.mov", "keep=2.5:0.5,0.5"});
    modeLine("kept subject (key frame in the middle)", kept, personFrames, ">= 10 fps");

    // With the key frame first every frame is analysed once, and the key frame
    // once more (in the middle, frames before it twice where a subject is
    // kept), so the model's share follows from its cost alone. That cost is
    // measured right after each run: the machine's speed drifts over minutes.
    const bench::Finished keptFromStart =
        bench::runTimed(bin + "/vantry-matte", {"video", person, data + "/out.mov", "keep=0:0.5,0.5"});
    modeLine("kept subject (key frame first)", keptFromStart, personFrames, ">= 2 fps");
    const double keptModel = instanceSecondsPerFrame(person, 30, Matte::instances);
    const bench::Finished whole = bench::runTimed(bin + "/vantry-matte", {"video", subject, data + "/out.mov"});
    modeLine("whole video, subject path", whole, subjectFrames, ">= 12 fps");
    // The subject path asks only for the whole foreground.
    const double subjectModel = instanceSecondsPerFrame(
        subject, 30, [](const cv::Mat& frame, int turn) { vision::engine().wholeForeground(frame, turn); });

    const double keptAnalyses = personFrames + 1.0;
    // By processor time: other work on the machine stretches wall times unevenly.
    std::printf("processor time per analysis: kept subject (key frame first) %.2f s, subject path %.2f s; the "
                "instance model alone %.2f s and %.2f s (share of the runs' processor time: %.0f %% and %.0f %%)\n",
                keptFromStart.processor / keptAnalyses, whole.processor / subjectFrames, keptModel, subjectModel,
                100 * keptModel * keptAnalyses / keptFromStart.processor,
                100 * subjectModel * subjectFrames / whole.processor);
}

// The kept-subject matte holds a 9216-byte label grid per frame before the key
// frame, and nothing else that grows: two key times on one long clip differ by
// about that much per frame.
// The grids must outweigh what the encoder takes once writing starts, which
// sets the peak of a short before range: hence over five minutes at 30 fps.
void keptMemory() {
    std::printf("\nKept-subject memory (colour-field engine), 320x180 at 30 fps, 330 s:\n");
    const std::string clip = made("kept_memory.mov", {"-f", "lavfi", "-i",
                                                      "color=gray:s=320x180:r=30:d=330,"
                                                      "drawbox=x=50:y=50:w=60:h=44:color=red:t=fill",
                                                      "-c:v", "libx264", "-preset", "ultrafast"});
    const double early = 10, late = 310;
    const std::string scripted = bin + "/vantry-matte-scripted";
    const bench::Finished a = bench::runTimed(scripted, {"video", clip, data + "/out.mov", "keep=10:0.25,0.4"});
    const bench::Finished b = bench::runTimed(scripted, {"video", clip, data + "/out.mov", "keep=310:0.25,0.4"});
    const double frames = (late - early) * 30;
    std::printf("peak resident: key at %2.0f s %7.1f MB, key at %2.0f s %7.1f MB%s\n", early, a.peakMegabytes, late,
                b.peakMegabytes, a.status == 0 && b.status == 0 ? "" : "  FAILED");
    std::printf("growth per extra before-range frame: %.0f bytes (a grid is 9216; a frame here is %d)\n",
                (b.peakMegabytes - a.peakMegabytes) * 1024 * 1024 / frames, 320 * 180 * 4);
}

}  // namespace

int main() {
    std::filesystem::create_directories(data);
    const std::string person = panOver("people_1080p.mov", "group1.jpg", "scale=1920:-2");
    const std::string subject = panOver("dog_1080p.mov", "dog.jpg", "scale=1960:-2");
    keptMemory();
    wholeVideo(person);
    subjectPaths(person, subject);
}
