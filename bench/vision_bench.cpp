// Speed of the vision engine on this machine, printed as figures against the
// targets. Run from the build tree after setup: bin/vision_bench.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/child.h"
#include "platform/vision/engine.h"
#include "platform/vision/onnx_model.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time, and processor time: on a busy machine the wall time grows, the
// processor time much less.
struct Timing {
    // Both in seconds. main also stores per-frame averages here, so a Timing need not stand for
    // one whole run.
    double wall = 0, processor = 0;
};

// The processor clock is read first and last, around the wall clock: a braced list is evaluated
// left to right, so the wall time is taken before the second processor reading. One call is
// measured, with no warm-up.
Timing measure(const std::function<void()>& work) {
    double processor = bench::processorSeconds();
    Clock::time_point start = Clock::now();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), bench::processorSeconds() - processor};
}

// The run of median wall time among several after one warm-up run.
Timing typical(const std::function<void()>& work, int runs = 7) {
    // Not timed, so that costs only the first call pays stay out of the figures.
    work();
    std::vector<Timing> timings;
    for (int i = 0; i < runs; ++i) timings.push_back(measure(work));
    // Puts the run of median wall time at index runs / 2 without sorting the rest: with 7 runs
    // that is index 3, with three runs no slower before it and three no faster after. The
    // processor time returned belongs to that same run and is not a median of its own. `runs` must
    // be at least 1, or there is no element to return.
    std::nth_element(timings.begin(), timings.begin() + runs / 2, timings.end(),
                     [](const Timing& a, const Timing& b) { return a.wall < b.wall; });
    return timings[runs / 2];
}

void report(const char* what, Timing timing, double target) {
    // Only the wall time is judged, and a time equal to the target still passes. "OVER" is just
    // printed: it does not change the exit status of the bench.
    std::printf("%-44s %7.3f s (processor %7.3f s)   target %6.3f s   %s\n", what, timing.wall, timing.processor,
                target, timing.wall <= target ? "ok" : "OVER");
    std::fflush(stdout);
}

std::string testdata(const char* name) {
    return (std::filesystem::path(VANTRY_TESTDATA_DIR) / name).string();
}

// Takes the size as given, so the proportions change when those of the image differ. When
// shrinking, INTER_AREA averages the source pixels each output pixel covers.
cv::Mat resized(const cv::Mat& image, cv::Size size) {
    cv::Mat out;
    cv::resize(image, out, size, 0, 0, cv::INTER_AREA);
    return out;
}

// A 1080p screenshot with seven lines of text: page, dark panel, small labels.
cv::Mat screenshot(const std::string& path) {
    // The order matters: convert applies -font and -fill to the drawing that comes after them. The
    // dark panel covers the right half, from x = 960, and has to be drawn before the text that
    // lies on it.
    std::vector<std::string> arguments{"-size", "1920x1080", "xc:white", "-font", "DejaVu-Sans",
                                       "-fill", "#1e1e1e", "-draw", "rectangle 960,0 1920,1080"};
    const char* texts[] = {"Meeting notes for the design review", "Budget approved for the second quarter",
                           "Open questions about the release date", "function renderFrame(buffer, size)",
                           "return encoder.finish(frames)", "Settings  Profile  Notifications",
                           "Last saved two minutes ago"};
    // Entry i of the three arrays places texts[i]. For i = 3 that gives 24 points at "+1000+140",
    // and since 1000 is not below 960 the text is light, to stand out from the panel; i = 5 at x =
    // 60 is black on white.
    const int x[] = {60, 60, 60, 1000, 1000, 60, 1000}, y[] = {120, 200, 280, 140, 200, 1000, 1000};
    const int points[] = {30, 30, 30, 24, 24, 11, 11};
    for (int i = 0; i < 7; ++i) {
        arguments.insert(arguments.end(), {"-fill", x[i] < 960 ? "black" : "#d4d4d4", "-pointsize",
                                           std::to_string(points[i]), "-annotate",
                                           "+" + std::to_string(x[i]) + "+" + std::to_string(y[i]), texts[i]});
    }
    arguments.push_back(path);
    // The outcome is not looked at here: when there is no file to read, imread returns an empty
    // image, which main tests for.
    bench::runTimed("convert", arguments);
    return cv::imread(path, cv::IMREAD_COLOR);
}

}  // namespace

int main() {
    cv::Mat group = cv::imread(testdata("group1.jpg"), cv::IMREAD_COLOR);
    if (group.empty()) {
        std::fprintf(stderr, "test media missing: run ./setup\n");
        return 1;
    }
    vision::Engine& engine = vision::engine();

    const char* models[] = {"isnet.onnx", "selfie.onnx", "nanodet.onnx", "blazeface-back.onnx", "blazeface-front.onnx"};
    std::vector<Timing> eachLoad;
    // The outer timing spans the five inner ones. Each model is destroyed at the end of its own
    // lambda, so one is unloaded before the next is loaded and the unloading counts too.
    Timing loading = measure([&] {
        for (const char* model : models) eachLoad.push_back(measure([&] { vision::OnnxModel loaded(model); }));
    });
    report("model loading, all five ONNX models", loading, 1.5);
    for (size_t i = 0; i < eachLoad.size(); ++i)
        std::printf("  %-42s %7.3f s (processor %7.3f s)\n", models[i], eachLoad[i].wall, eachLoad[i].processor);
    cv::Mat tiny(32, 32, CV_8UC3, cv::Scalar(255, 255, 255));
    // measure rather than typical, whose warm-up would swallow the set-up this row is about.
    report("text recognizer set-up (Tesseract)", measure([&] { engine.text(tiny, 1, false); }), 0.3);

    // The crop needs a picture at least 1920 wide and 1180 high; OpenCV throws on a rectangle that
    // reaches outside. Both sides then shrink to two thirds, which keeps the proportions.
    cv::Mat frame720 = resized(group(cv::Rect(0, 100, 1920, 1080)), {1280, 720});
    const std::pair<const char*, vision::Quality> qualities[] = {
        {"person mask, 720p frame, fast", vision::Quality::fast},
        {"person mask, 720p frame, balanced", vision::Quality::balanced},
        {"person mask, 720p frame, accurate", vision::Quality::accurate}};
    // People are detected every few frames: the figure is the average frame of a run.
    constexpr int frames = 30;
    for (const auto& [what, quality] : qualities) {
        auto segmenter = engine.personSegmenter(quality);
        // A warm-up outside the timing, as this row does not go through typical.
        segmenter->mask(frame720, 1);
        Timing run = measure([&] {
            for (int i = 0; i < frames; ++i) segmenter->mask(frame720, 1);
        });
        // The run's total is shared out over its frames: 0.9 s for 30 frames would be 0.030 s
        // each, just within the target for fast.
        report(what, {run.wall / frames, run.processor / frames}, quality == vision::Quality::fast ? 0.030 : 0.1);
    }

    cv::Mat photo = resized(group, {4000, 3000});
    std::shared_ptr<const vision::InstanceObservation> observation;
    // Each run overwrites the observation, so the last run's result is what the mask row below
    // uses. It can be null, and then that row is left out.
    report("instances, 12-megapixel photo", typical([&] { observation = engine.foregroundInstances(photo, 1); }, 3), 2.5);
    if (observation) {
        // Built outside the timed lambda, so that the row counts the mask alone.
        std::set<int> all(observation->allInstances().begin(), observation->allInstances().end());
        report("  its scaled mask of all instances", typical([&] { observation->scaledMask(all); }, 3), 0.5);
    }
    cv::Mat frame540 = resized(group(cv::Rect(0, 100, 1920, 1080)), {960, 540});
    report("instances, 960x540 video frame", typical([&] { observation = engine.foregroundInstances(frame540, 1); }), 0.4);
    if (observation) {
        std::set<int> all(observation->allInstances().begin(), observation->allInstances().end());
        report("  its scaled mask of all instances", typical([&] { observation->scaledMask(all); }), 0.05);
    }

    cv::Mat small = resized(group, {640, 427});
    report("faces, 640-pixel picture", typical([&] { engine.faces(small, 1); }, 15), 0.020);
    report("humans, 640-pixel picture", typical([&] { engine.humans(small, 1); }), 0.1);

    std::string shot = (std::filesystem::temp_directory_path() / "vantry-bench-screen.png").string();
    cv::Mat screen = screenshot(shot);
    // The picture is already decoded in memory, so the file can go before the check below, which
    // may return early.
    std::filesystem::remove(shot);
    if (screen.empty()) {
        std::fprintf(stderr, "ImageMagick's convert did not draw the screenshot\n");
        return 1;
    }
    // Holds the count from the last run. It shows that the timed work did find text, but it does
    // not compare the words.
    size_t lines = 0;
    report("text, 1080p screenshot with seven lines",
           typical([&] { lines = engine.text(screen, 1, false).size(); }, 5), 0.4);
    std::printf("%-44s %7zu of 7\n", "  lines read", lines);
    return 0;
}
