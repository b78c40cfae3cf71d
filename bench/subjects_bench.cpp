// How well the instances of real pictures match what a person would name, and
// how long each analysis takes. Run from the build tree after setup:
// bin/subjects_bench [folder], which also writes each picture with its
// instances coloured into the folder, to look at.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/child.h"
#include "bench/subject_pictures.h"
#include "matte/segmentation/labels.h"
#include "platform/vision/engine.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;
using Clock = std::chrono::steady_clock;

// The picture greyed, each instance in a colour of its own.
cv::Mat coloured(const cv::Mat& bgr, const cv::Mat& labels) {
    static const cv::Vec3b palette[] = {{0, 0, 255},   {0, 200, 0},   {255, 0, 0},   {0, 220, 255}, {255, 0, 255},
                                        {255, 255, 0}, {0, 128, 255}, {128, 0, 128}, {0, 100, 0},   {128, 128, 255}};
    cv::Mat big, grey, out;
    // Labels are identifiers, so they are enlarged by nearest neighbour; interpolating between
    // labels 1 and 3 would invent a label 2 along their border.
    cv::resize(labels, big, bgr.size(), 0, 0, cv::INTER_NEAREST);
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    // Back to three channels, so that a colour can be mixed into the grey.
    cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    // Label 0 belongs to no instance and stays grey. Others index the palette from label 1 and
    // wrap round, so label 11 gets the colour of label 1.
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x)
            if (int label = big.at<uchar>(y, x))
                out.at<cv::Vec3b>(y, x) = out.at<cv::Vec3b>(y, x) * 0.4 + palette[(label - 1) % 10] * 0.6;
    return out;
}

struct Totals {
    int found = 0, named = 0, right = 0, picks = 0;
    double processor = 0;
};

// Analyses and prints one row per entry of namedPictures, then the sums. `shown` is indexed in
// step with that table, so it must hold a picture for each entry in the same order. A null
// `folder` turns off the coloured pictures.
void table(const char* heading, const std::vector<cv::Mat>& shown, const char* folder, const char* suffix) {
    vision::Engine& engine = vision::engine();
    std::printf("\n%s\n%-18s %6s %6s %12s %9s %11s\n", heading, "picture", "named", "found", "picks right", "wall s",
                "processor s");
    Totals totals;
    for (size_t p = 0; p < namedPictures.size(); ++p) {
        const Named& named = namedPictures[p];
        const cv::Mat& bgr = shown[p];
        // Both clocks are read right around the analysis, so matching the picks and writing the
        // picture stay out of the figures.
        double processor = bench::processorSeconds();
        Clock::time_point start = Clock::now();
        auto observation = engine.foregroundInstances(bgr, 1);
        double wall = std::chrono::duration<double>(Clock::now() - start).count();
        processor = bench::processorSeconds() - processor;
        // An analysis that yields nothing still gets its row, with 0 found and no pick right.
        int found = observation ? static_cast<int>(observation->allInstances().size()) : 0;
        // Right: the point finds an instance no other point of the picture finds.
        std::map<int, int> picked;
        // The labels are collected first and judged afterwards, since whether a pick is right
        // depends on the picks that follow it too.
        std::vector<int> labels;
        Matte::LabelGrid grid = observation ? Matte::grid(observation->instanceMask()) : Matte::LabelGrid();
        for (const Pick& pick : named.picks) {
            Matte::LabelSet set = observation ? Matte::labelsAt(grid, {pick.point}) : Matte::LabelSet();
            labels.push_back(set.empty() ? 0 : *set.begin());
            ++picked[labels.back()];
        }
        int right = 0;
        // Picks that land on labels 2, 2 and 5 give one right: the two sharing label 2 were not
        // told apart. Label 0, a point on no instance, doesn't count even when a single pick has
        // it.
        for (int label : labels) right += label != 0 && picked[label] == 1;
        std::printf("%-18s %6d %6d %7d of %-2zu %9.3f %11.3f\n", nameOf(named).c_str(), named.subjects, found, right,
                    named.picks.size(), wall, processor);
        totals.found += found, totals.named += named.subjects, totals.right += right;
        totals.picks += static_cast<int>(named.picks.size()), totals.processor += processor;
        if (folder && observation)
            cv::imwrite((fs::path(folder) / (nameOf(named) + suffix + ".png")).string(),
                        coloured(bgr, observation->instanceMask()));
    }
    std::printf("%-18s %6d %6d %7d of %-2d %9s %11.3f\n", "all", totals.named, totals.found, totals.right, totals.picks,
                "", totals.processor);
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<ShownPictures> shown = loadNamedPictures();
    if (!shown) return 1;
    const std::vector<cv::Mat>& photos = shown->photos;
    const std::vector<cv::Mat>& frames = shown->frames;
    // A first analysis on a plain red square takes the cost of loading the models, which would
    // otherwise fall on the first row of the first table.
    vision::engine().foregroundInstances(cv::Mat(64, 64, CV_8UC3, cv::Scalar(0, 0, 255)), 1);  // models loaded
    const char* folder = argc > 1 ? argv[1] : nullptr;
    table("Pictures as they are (image and subjects modes):", photos, folder, "");
    table("Fitted into 960 pixels, as the video modes analyse frames:", frames, folder, "@960");
    return 0;
}
