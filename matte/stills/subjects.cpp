#include <cstdio>
#include <filesystem>
#include <system_error>

#include "matte/front/modes.h"
#include "matte/stills/subject_files.h"
#include "platform/media/asset.h"
#include "platform/media/image_generator.h"
#include "platform/media/pictures.h"
#include "platform/system/failure.h"
#include "platform/vision/engine.h"

namespace Matte {

namespace {

constexpr int frameSide = 1280;

// The upright picture, or the video's frame shown at the moment.
cv::Mat frameOf(const std::string& input, double seconds) {
    if (media::isPicture(input)) {
        std::optional<cv::Mat> picture = media::thumbnail(input, frameSide);
        if (!picture) throw Failure("couldn't read the picture", "matte", 6);
        return *picture;
    }
    media::Asset asset(input);
    media::ImageGenerator generator(asset, 0, 0, frameSide, frameSide);
    return generator.imageAt(seconds);
}

}  // namespace

void subjects(const std::string& input, double seconds, const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw Failure(error.message(), "system", error.value());

    const cv::Mat frame = frameOf(input, seconds);
    writeJPEG(frame, folder + "/frame.jpg");

    const auto observation = vision::engine().foregroundInstances(frame, 1);
    if (!observation) {
        std::printf("subjects 0\n");
        return;
    }
    writeLabels(observation->instanceMask(), folder + "/labels.png");
    std::printf("subjects %zu\n", observation->allInstances().size());
}

}  // namespace Matte
