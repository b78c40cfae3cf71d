#include <algorithm>
#include <cmath>
#include <vector>

#include "matte/front/modes.h"
#include "matte/segmentation/labels.h"
#include "matte/segmentation/masks.h"
#include "matte/video/matte_writer.h"

namespace Matte {

namespace {

// The kept subjects of the frames before the key frame, decided backwards from
// it; frames without an observation (empty grids) keep nothing and carry the
// covered area past them unchanged.
std::vector<LabelSet> followBackwards(const std::vector<LabelGrid>& grids, CoveredGrid current) {
    std::vector<LabelSet> labels(grids.size());
    for (size_t i = grids.size(); i-- > 0;) {
        if (grids[i].empty()) continue;
        labels[i] = follow(grids[i], current);
        if (!labels[i].empty()) current = covered(grids[i], labels[i]);
    }
    return labels;
}

}  // namespace

void videoKeeping(const std::string& input, const std::string& output, const Keep& keep) {
    MatteWriter writer(input, output);
    const double at = keep.at;
    const int turn = writer.turn();
    const double key = std::isnan(at) ? 0 : std::max(at, 0.0);
    // Unknown durations read to the end of the stream.
    const double end = std::isfinite(writer.duration()) ? writer.duration() + 1 : INFINITY;
    const media::TimeRange before{0, key}, after{key, end};
    const double total = std::max(at * 2 + (writer.duration() - at), 0.001);
    const auto observe = [&](const cv::Mat& frame) { return instances(writer.fitted(frame), turn); };

    // Probe: the subjects at the points of the key frame.
    LabelSet startLabels;
    CoveredGrid startCovered(gridCells, false);
    writer.frames(
        [&](const cv::Mat& frame, double) {
            if (const Instances observation = observe(frame)) {
                const LabelGrid cells = grid(observation->instanceMask());
                startLabels = labelsAt(cells, keep.points);
                startCovered = covered(cells, startLabels);
            }
        },
        after, 1);
    if (startLabels.empty()) throw noSubject();

    if (at > 0) {
        // Only the grids of the frames before the key frame are held between passes.
        std::vector<LabelGrid> grids;
        writer.frames(
            [&](const cv::Mat& frame, double time) {
                const Instances observation = observe(frame);
                grids.push_back(observation ? grid(observation->instanceMask()) : LabelGrid{});
                writer.report(time / total);
            },
            before);
        const std::vector<LabelSet> kept = followBackwards(grids, startCovered);
        grids = {};

        // Frames pair with the scan by their order; any beyond it are black.
        size_t n = 0;
        writer.frames(
            [&](const cv::Mat& frame, double time) {
                const LabelSet labels = n < kept.size() ? kept[n] : LabelSet{};
                ++n;
                cv::Mat mask;
                if (!labels.empty())
                    if (const Instances observation = observe(frame))
                        mask = scaledMask(observation, labels).value_or(cv::Mat());
                writer.append(mask, time);
                writer.report((time + at) / total);
            },
            before);
    }

    CoveredGrid current = startCovered;
    bool first = true;
    writer.frames(
        [&](const cv::Mat& frame, double time) {
            cv::Mat mask;
            if (const Instances observation = observe(frame)) {
                const LabelGrid cells = grid(observation->instanceMask());
                LabelSet labels;
                if (first) {
                    labels = labelsAt(cells, keep.points);
                    if (labels.empty()) labels = startLabels;
                    current = covered(cells, labels);
                } else {
                    labels = follow(cells, current);
                    if (!labels.empty()) current = covered(cells, labels);
                }
                mask = scaledMask(observation, labels).value_or(cv::Mat());
            }
            first = false;
            writer.append(mask, time);
            writer.report((time + at) / total);
        },
        after);
    writer.finish();
}

}  // namespace Matte
