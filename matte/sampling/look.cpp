#include <sys/resource.h>

#include "matte/front/lines.h"
#include "matte/front/modes.h"
#include "matte/sampling/looker.h"
#include "platform/media/asset.h"
#include "platform/media/image_generator.h"
#include "platform/media/pictures.h"
#include "platform/system/failure.h"
#include "platform/system/streams.h"

namespace Looker {

namespace {
constexpr int largestSide = 1920;
constexpr double tolerance = 0.25;
}  // namespace

void say(double seconds, const cv::Mat& picture) {
    std::vector<vision::TextLine> lines = vision::engine().text(picture, 1, true);
    std::vector<vision::Classification> classes = vision::engine().classify(picture, 1);
    streams::sayLine(lookLine(seconds, lookResult(lines, classes)));
}

void run(const std::string& input, const std::string& times) {
    // Background work for the whole process: on Linux the nice value is per
    // thread, so this comes before any thread exists and every later one inherits it.
    setpriority(PRIO_PROCESS, 0, 19);
    std::vector<double> at = moments(times);

    if (media::isPicture(input)) {
        std::optional<cv::Mat> picture = media::thumbnail(input, largestSide);
        if (!picture) throw Failure("couldn't read the picture", "look", 1);
        say(0, *picture);
        Matte::progress(1.0);
        return;
    }

    media::Asset asset(input);
    media::ImageGenerator frames(asset, tolerance, tolerance, largestSide, largestSide);
    for (size_t i = 0; i < at.size(); ++i) {
        std::optional<cv::Mat> picture;
        try {
            picture = frames.imageAt(at[i]);
        } catch (const Failure&) {
            // A moment without a picture is skipped; its progress line still follows.
        }
        if (picture) say(at[i], *picture);
        Matte::progress(double(i + 1) / double(at.size()));
    }
}

}  // namespace Looker
