#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "matte/front/lines.h"
#include "matte/front/modes.h"
#include "matte/segmentation/labels.h"
#include "matte/segmentation/masks.h"
#include "matte/video/replacement.h"
#include "platform/media/pictures.h"
#include "platform/system/failure.h"
#include "platform/vision/engine.h"

namespace Matte {

namespace {

// The whole picture, upright.
cv::Mat pictureAt(const std::string& path) {
    if (std::optional<cv::Mat> picture = media::thumbnail(path, 0)) return *picture;
    if (access(path.c_str(), R_OK) != 0) throw Failure(std::strerror(errno), "system", errno);
    throw Failure("couldn't read the picture", "matte", 6);
}

}  // namespace

void image(const std::string& input, const std::string& output, const std::optional<Keep>& keep) {
    const cv::Mat picture = pictureAt(input);
    const auto observation = vision::engine().foregroundInstances(picture, 1);
    if (!observation || observation->allInstances().empty())
        throw Failure("no subject found in the picture", "matte", 4);

    const std::vector<int>& all = observation->allInstances();
    LabelSet chosen(all.begin(), all.end());
    if (keep) {
        chosen = labelsAt(grid(observation->instanceMask()), keep->points);
        if (chosen.empty()) throw noSubject();
    }
    // The picture and the chosen subjects' alpha go to the file side by side:
    // a four-channel cut-out of a huge picture would cost as much memory again.
    const cv::Mat alpha = observation->scaledMask(chosen);

    Replacement replacement(output);
    media::writeRgbaPng(picture, alpha, replacement.path());
    replacement.commit();
    progress(1);
}

}  // namespace Matte
