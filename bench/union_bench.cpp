// The whole-foreground analysis the subject path asks for against the union
// of the separate instances: how alike their masks are and what each costs.
// Run from the build tree after setup: bin/union_bench [folder], which also
// writes each picture with both masks into the folder, to look at.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/child.h"
#include "bench/subject_pictures.h"
#include "platform/vision/engine.h"

namespace {

using namespace bench;

struct Compared {
    double overlap = 0;  // IoU of the two masks, each above half
    double eachOnly = 0, wholeOnly = 0;  // shares of their union only one of them covers
    int instances = 0, lost = 0;  // the separate instances, those the whole mask covers less than half of
    double eachSeconds = 0, wholeSeconds = 0;  // processor
};

cv::Mat unionMask(const std::shared_ptr<const vision::InstanceObservation>& observation) {
    if (!observation) return {};
    const std::vector<int>& all = observation->allInstances();
    return observation->scaledMask(std::set<int>(all.begin(), all.end())) > 127;
}

const char* folder = nullptr;

// The picture greyed, the instances' union in blue, the whole mask in red.
void show(const std::string& name, const cv::Mat& bgr, const cv::Mat& eachMask, const cv::Mat& wholeMask) {
    if (!folder) return;
    cv::Mat grey, out;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    std::vector<cv::Mat> planes;
    cv::split(out, planes);
    if (!eachMask.empty()) planes[0].setTo(255, eachMask);
    if (!wholeMask.empty()) planes[2].setTo(255, wholeMask);
    cv::merge(planes, out);
    cv::imwrite(std::string(folder) + "/" + name + ".jpg", out);
}

Compared compare(const std::string& name, const cv::Mat& bgr) {
    vision::Engine& engine = vision::engine();
    Compared c;
    double start = processorSeconds();
    auto each = engine.foregroundInstances(bgr, 1);
    cv::Mat eachMask = unionMask(each);
    double middle = processorSeconds();
    cv::Mat wholeMask = unionMask(engine.wholeForeground(bgr, 1));
    c.eachSeconds = middle - start, c.wholeSeconds = processorSeconds() - middle;
    show(name, bgr, eachMask, wholeMask);
    if (eachMask.empty() || wholeMask.empty()) {
        c.overlap = eachMask.empty() && wholeMask.empty() ? 1 : 0;
        c.instances = each ? static_cast<int>(each->allInstances().size()) : 0;
        c.lost = wholeMask.empty() ? c.instances : 0;
        return c;
    }
    int joint = cv::countNonZero(eachMask | wholeMask);
    c.overlap = joint == 0 ? 1 : static_cast<double>(cv::countNonZero(eachMask & wholeMask)) / joint;
    c.eachOnly = joint == 0 ? 0 : static_cast<double>(cv::countNonZero(eachMask & ~wholeMask)) / joint;
    c.wholeOnly = joint == 0 ? 0 : static_cast<double>(cv::countNonZero(wholeMask & ~eachMask)) / joint;
    cv::Mat labels;
    cv::resize(each->instanceMask(), labels, bgr.size(), 0, 0, cv::INTER_NEAREST);
    for (int label : each->allInstances()) {
        cv::Mat instance = labels == label;
        ++c.instances;
        c.lost += cv::countNonZero(instance & wholeMask) * 2 < cv::countNonZero(instance);
    }
    return c;
}

void row(const std::string& name, const Compared& c, Compared& totals, int& rows) {
    std::printf("%-18s %9.3f %9.3f %10.3f %10d %5d %10.3f %10.3f\n", name.c_str(), c.overlap, c.eachOnly, c.wholeOnly,
                c.instances, c.lost, c.eachSeconds, c.wholeSeconds);
    totals.overlap += c.overlap, totals.eachOnly += c.eachOnly, totals.wholeOnly += c.wholeOnly;
    totals.instances += c.instances, totals.lost += c.lost;
    totals.eachSeconds += c.eachSeconds, totals.wholeSeconds += c.wholeSeconds;
    ++rows;
}

void heading(const char* what) {
    std::printf("\n%s\n%-18s %9s %9s %10s %10s %5s %10s %10s\n", what, "picture", "union IoU", "each only",
                "whole only", "instances", "lost", "each proc", "whole proc");
}

void total(Compared totals, int rows) {
    std::printf("%-18s %9.3f %9.3f %10.3f %10d %5d %10.3f %10.3f\n", "mean / sums", totals.overlap / rows,
                totals.eachOnly / rows, totals.wholeOnly / rows, totals.instances, totals.lost, totals.eachSeconds,
                totals.wholeSeconds);
}

void pictures(const char* what, const std::vector<cv::Mat>& shown, const char* suffix) {
    heading(what);
    Compared totals;
    int rows = 0;
    for (size_t p = 0; p < namedPictures.size(); ++p) {
        const std::string name = nameOf(namedPictures[p]) + suffix;
        row(nameOf(namedPictures[p]), compare(name, shown[p]), totals, rows);
    }
    total(totals, rows);
}

// Frames of the matte bench's subject clip: the photo scaled to 1960 wide, a
// 1920 × 1080 window panning 12 pixels a second, fitted as the modes fit it.
void pan(const cv::Mat& photo) {
    heading("Frames of a 1080p pan over dog.jpg, fitted into 960 pixels:");
    cv::Mat scaled;
    cv::resize(photo, scaled, cv::Size(1960, photo.rows * 1960 / photo.cols), 0, 0, cv::INTER_CUBIC);
    Compared totals;
    int rows = 0;
    for (double second : {0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5}) {
        int shift = static_cast<int>(12 * second);
        cv::Rect window(std::min(shift, scaled.cols - 1920), std::min(shift, scaled.rows - 1080), 1920, 1080);
        char name[32];
        std::snprintf(name, sizeof name, "pan@%.1fs", second);
        row(name, compare(name, asVideoFrame(scaled(window))), totals, rows);
    }
    total(totals, rows);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) folder = argv[1];
    const std::optional<ShownPictures> shown = loadNamedPictures();
    if (!shown) return 1;
    pictures("Pictures as they are:", shown->photos, "");
    pictures("Fitted into 960 pixels, as the video modes analyse frames:", shown->frames, "-fitted");
    for (size_t p = 0; p < namedPictures.size(); ++p)
        if (std::strcmp(namedPictures[p].file, "dog.jpg") == 0) pan(shown->photos[p]);
    return 0;
}
