#include <algorithm>

#include "matte/front/modes.h"
#include "matte/segmentation/masks.h"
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
    MatteWriter writer(input, output);
    const std::unique_ptr<vision::PersonSegmenter> segmenter =
        vision::engine().personSegmenter(qualityLevel(quality));
    Source source = Source::undecided;

    writer.frames([&](const cv::Mat& frame, double time) {
        cv::Mat mask;
        if (source != Source::subject) mask = segmenter->mask(frame, writer.turn());
        if (source == Source::undecided) {
            if (hasPerson(frame, writer.turn())) {
                source = Source::person;
            } else if (std::optional<cv::Mat> subject = subjectMask(writer.fitted(frame), writer.turn())) {
                source = Source::subject;
                mask = *subject;  // the subject mask of this very frame
            } else {
                source = Source::person;
            }
        } else if (source == Source::subject) {
            mask = subjectMask(writer.fitted(frame), writer.turn()).value_or(cv::Mat());
        }
        if (mask.empty()) return;
        writer.append(mask, time);
        // A duration that is not a number keeps the fraction NaN: no line until the end.
        writer.report(time / std::max(writer.duration(), 0.001));
    });
    writer.finish();
}

}  // namespace Matte
