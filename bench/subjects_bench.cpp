// How well the instances of real pictures match what a person would name, and
// how long each analysis takes. Run from the build tree after setup:
// bin/subjects_bench [folder], which also writes each picture with its
// instances coloured into the folder, to look at.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/child.h"
#include "matte/segmentation/labels.h"
#include "platform/vision/engine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Pick {
    const char* what;
    Matte::Point point;  // top-left origin, normalised
};

// A picture and the subjects a person names in it; `second` >= 0 takes that
// moment of a video.
struct Named {
    const char* file;
    double second;
    int subjects;
    std::vector<Pick> picks;
};

const std::vector<Named> pictures = {
    {"person.jpg", -1, 3, {{"dog", {0.2, 0.7}}, {"person", {0.37, 0.5}}, {"horse", {0.75, 0.45}}}},
    {"dog.jpg", -1, 3, {{"dog", {0.28, 0.65}}, {"bicycle", {0.55, 0.37}}}},
    {"horses.jpg", -1, 5, {{"white horse", {0.2, 0.55}}, {"brown horse", {0.45, 0.5}}, {"grey horse", {0.65, 0.52}}}},
    {"kite.jpg", -1, 9, {{"person in blue", {0.103, 0.75}}, {"person in navy", {0.18, 0.85}}}},
    {"giraffe.jpg", -1, 2, {{"giraffe", {0.45, 0.3}}, {"zebra", {0.7, 0.67}}}},
    {"eagle.jpg", -1, 1, {{"eagle", {0.5, 0.5}}}},
    {"messi5.jpg", -1, 2, {{"player", {0.45, 0.4}}, {"ball", {0.66, 0.91}}}},
    {"group1.jpg", -1, 3, {{"left", {0.26, 0.38}}, {"middle", {0.49, 0.43}}, {"right", {0.84, 0.23}}}},
    {"group2.jpg", -1, 3, {}},
    {"group3.jpg", -1, 4, {}},
    {"group4.jpg", -1, 4, {}},
    {"group5.jpg", -1, 5, {}},
    {"group6.jpg", -1, 3, {}},
    {"vtest.avi", 5, 6,
     {{"man on the left", {0.501, 0.382}}, {"man in black", {0.581, 0.347}}, {"red jacket", {0.681, 0.443}},
      {"woman", {0.738, 0.434}}, {"man on the right", {0.901, 0.521}}}},
};

cv::Mat load(const Named& named, const fs::path& scratch) {
    fs::path path = fs::path(VANTRY_TESTDATA_DIR) / named.file;
    if (named.second < 0) return cv::imread(path.string(), cv::IMREAD_COLOR);
    fs::path frame = scratch / "frame.png";
    bench::runTimed("ffmpeg", {"-nostdin", "-v", "error", "-y", "-ss", std::to_string(named.second), "-i",
                               path.string(), "-frames:v", "1", frame.string()});
    return cv::imread(frame.string(), cv::IMREAD_COLOR);
}

// The picture greyed, each instance in a colour of its own.
cv::Mat coloured(const cv::Mat& bgr, const cv::Mat& labels) {
    static const cv::Vec3b palette[] = {{0, 0, 255},   {0, 200, 0},   {255, 0, 0},   {0, 220, 255}, {255, 0, 255},
                                        {255, 255, 0}, {0, 128, 255}, {128, 0, 128}, {0, 100, 0},   {128, 128, 255}};
    cv::Mat big, grey, out;
    cv::resize(labels, big, bgr.size(), 0, 0, cv::INTER_NEAREST);
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x)
            if (int label = big.at<uchar>(y, x))
                out.at<cv::Vec3b>(y, x) = out.at<cv::Vec3b>(y, x) * 0.4 + palette[(label - 1) % 10] * 0.6;
    return out;
}

std::string name(const Named& named) {
    return named.second < 0 ? named.file : std::string(named.file) + "@" + std::to_string(int(named.second)) + "s";
}

// The picture as the video modes hand a frame over: fitted into 960 pixels.
cv::Mat asVideoFrame(const cv::Mat& bgr) {
    const double scale = std::min(1.0, 960.0 / std::max(bgr.cols, bgr.rows));
    cv::Mat frame;
    cv::resize(bgr, frame, cv::Size(), scale, scale, cv::INTER_AREA);
    return frame;
}

struct Totals {
    int found = 0, named = 0, right = 0, picks = 0;
    double processor = 0;
};

void table(const char* heading, const std::vector<cv::Mat>& shown, const char* folder, const char* suffix) {
    vision::Engine& engine = vision::engine();
    std::printf("\n%s\n%-18s %6s %6s %12s %9s %11s\n", heading, "picture", "named", "found", "picks right", "wall s",
                "processor s");
    Totals totals;
    for (size_t p = 0; p < pictures.size(); ++p) {
        const Named& named = pictures[p];
        const cv::Mat& bgr = shown[p];
        double processor = bench::processorSeconds();
        Clock::time_point start = Clock::now();
        auto observation = engine.foregroundInstances(bgr, 1);
        double wall = std::chrono::duration<double>(Clock::now() - start).count();
        processor = bench::processorSeconds() - processor;
        int found = observation ? static_cast<int>(observation->allInstances().size()) : 0;
        // Right: the point finds an instance no other point of the picture finds.
        std::map<int, int> picked;
        std::vector<int> labels;
        Matte::LabelGrid grid = observation ? Matte::grid(observation->instanceMask()) : Matte::LabelGrid();
        for (const Pick& pick : named.picks) {
            Matte::LabelSet set = observation ? Matte::labelsAt(grid, {pick.point}) : Matte::LabelSet();
            labels.push_back(set.empty() ? 0 : *set.begin());
            ++picked[labels.back()];
        }
        int right = 0;
        for (int label : labels) right += label != 0 && picked[label] == 1;
        std::printf("%-18s %6d %6d %7d of %-2zu %9.3f %11.3f\n", name(named).c_str(), named.subjects, found, right,
                    named.picks.size(), wall, processor);
        totals.found += found, totals.named += named.subjects, totals.right += right;
        totals.picks += static_cast<int>(named.picks.size()), totals.processor += processor;
        if (folder && observation)
            cv::imwrite((fs::path(folder) / (name(named) + suffix + ".png")).string(),
                        coloured(bgr, observation->instanceMask()));
    }
    std::printf("%-18s %6d %6d %7d of %-2d %9s %11.3f\n", "all", totals.named, totals.found, totals.right, totals.picks,
                "", totals.processor);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path scratch = fs::temp_directory_path() / ("vantry-subjects-bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    std::vector<cv::Mat> photos, frames;
    for (const Named& named : pictures) {
        photos.push_back(load(named, scratch));
        if (photos.back().empty()) {
            std::fprintf(stderr, "test media missing: %s (run ./setup)\n", named.file);
            return 1;
        }
        frames.push_back(asVideoFrame(photos.back()));
    }
    fs::remove_all(scratch);
    vision::engine().foregroundInstances(cv::Mat(64, 64, CV_8UC3, cv::Scalar(0, 0, 255)), 1);  // models loaded
    const char* folder = argc > 1 ? argv[1] : nullptr;
    table("Pictures as they are (image and subjects modes):", photos, folder, "");
    table("Fitted into 960 pixels, as the video modes analyse frames:", frames, folder, "@960");
    return 0;
}
