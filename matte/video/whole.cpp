#include <algorithm>

#include "matte/front/modes.h"
#include "matte/segmentation/masks.h"
#include "matte/video/analysis_ahead.h"
#include "matte/video/matte_writer.h"
#include "platform/vision/engine.h"

namespace Matte {

namespace {

vision::Quality qualityLevel(const std::string& word) {
    if (word == "accurate") return vision::Quality::accurate;
    if (word == "fast") return vision::Quality::fast;
    return vision::Quality::balanced;
}

// Where the masks come from, decided on the first frame for the whole video.
enum class Source { undecided, person, subject };

}  // namespace

void video(const std::string& input, const std::string& output, const std::string& quality) {
    // Subject masks are made two frames at a time, which fills both cores.
    vision::engine().oneThreadPerRun();
    MatteWriter writer(input, output);
    const int turn = writer.turn();
    const std::unique_ptr<vision::PersonSegmenter> segmenter =
        vision::engine().personSegmenter(qualityLevel(quality));
    Source source = Source::undecided;
    const auto appendMask = [&](const cv::Mat& mask, double time) {
        if (mask.empty()) return;
        writer.append(mask, time);
        // A duration that is not a number keeps the fraction NaN: no line until the end.
        writer.report(time / std::max(writer.duration(), 0.001));
    };
    // Subject masks depend on nothing but their own frame: each is made ahead
    // on a worker while the frame before it is.
    AnalysisAhead<std::optional<cv::Mat>> subjects(
        [turn](const cv::Mat& fitted) { return subjectMask(fitted, turn); },
        [&](const std::optional<cv::Mat>& mask, double time) { appendMask(mask.value_or(cv::Mat()), time); });

    writer.frames([&](const cv::Mat& frame, double time) {
        if (source == Source::subject) return subjects.push(writer.fittedCopy(frame), time);
        cv::Mat mask = segmenter->mask(frame, turn);
        if (source == Source::undecided) {
            if (hasPerson(frame, turn)) {
                source = Source::person;
            } else if (std::optional<cv::Mat> subject = subjectMask(writer.fitted(frame), turn)) {
                source = Source::subject;
                mask = *subject;  // the subject mask of this very frame
            } else {
                source = Source::person;
            }
        }
        appendMask(mask, time);
    });
    subjects.finish();
    writer.finish();
}

}  // namespace Matte
