#include <algorithm>
#include <cmath>
#include <vector>

#include "matte/front/modes.h"
#include "matte/segmentation/labels.h"
#include "matte/segmentation/masks.h"
#include "matte/video/analysis_ahead.h"
#include "matte/video/matte_writer.h"
#include "platform/vision/engine.h"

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
    // Frames are analysed two at a time, which fills both cores.
    vision::engine().oneThreadPerRun();
    MatteWriter writer(input, output);
    const double at = keep.at;
    const int turn = writer.turn();
    const double key = std::isnan(at) ? 0 : std::max(at, 0.0);
    // Unknown durations read to the end of the stream.
    const double end = std::isfinite(writer.duration()) ? writer.duration() + 1 : INFINITY;
    const media::TimeRange before{0, key}, after{key, end};
    const double total = std::max(at * 2 + (writer.duration() - at), 0.001);
    // Frames fitted to the matte's size; one handed over empty is not analysed.
    const auto observe = [turn](const cv::Mat& fitted) { return fitted.empty() ? nullptr : instances(fitted, turn); };

    // Probe: the subjects at the points of the key frame.
    LabelSet startLabels;
    CoveredGrid startCovered(gridCells, false);
    writer.frames(
        [&](const cv::Mat& frame, double) {
            if (const Instances observation = observe(writer.fitted(frame))) {
                const LabelGrid cells = grid(observation->instanceMask());
                startLabels = labelsAt(cells, keep.points);
                startCovered = covered(cells, startLabels);
            }
        },
        after, 1);
    if (startLabels.empty()) throw noSubject();

    // The passes below analyse each frame ahead on a worker (analysis_ahead.h).
    if (at > 0) {
        // Only the grids of the frames before the key frame are held between passes.
        std::vector<LabelGrid> grids;
        AnalysisAhead<Instances> scan(observe, [&](const Instances& observation, double time) {
            grids.push_back(observation ? grid(observation->instanceMask()) : LabelGrid{});
            writer.report(time / total);
        });
        writer.frames([&](const cv::Mat& frame, double time) { scan.push(writer.fittedCopy(frame), time); }, before);
        scan.finish();
        const std::vector<LabelSet> kept = followBackwards(grids, startCovered);
        grids = {};

        // Frames pair with the scan by their order; any beyond it are black.
        size_t pushed = 0, handed = 0;
        const auto labelsOf = [&](size_t n) { return n < kept.size() ? kept[n] : LabelSet{}; };
        AnalysisAhead<Instances> write(observe, [&](const Instances& observation, double time) {
            writer.append(scaledMask(observation, labelsOf(handed++)).value_or(cv::Mat()), time);
            writer.report((time + at) / total);
        });
        writer.frames(
            [&](const cv::Mat& frame, double time) {
                write.push(labelsOf(pushed++).empty() ? cv::Mat() : writer.fittedCopy(frame), time);
            },
            before);
        write.finish();
    }

    CoveredGrid current = startCovered;
    bool first = true;
    AnalysisAhead<Instances> write(observe, [&](const Instances& observation, double time) {
        cv::Mat mask;
        if (observation) {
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
    });
    writer.frames([&](const cv::Mat& frame, double time) { write.push(writer.fittedCopy(frame), time); }, after);
    write.finish();
    writer.finish();
}

}  // namespace Matte
