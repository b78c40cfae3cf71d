#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "matte/front/modes.h"
#include "matte/front/outputs.h"
#include "matte/stills/subject_files.h"
#include "matte/video/replacement.h"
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
    const std::string framePath = folder + "/frame.jpg", labelsPath = folder + "/labels.png";
    for (const std::string& output : {folder, framePath, labelsPath}) checkOutput(input, output);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw Failure(error.message(), "system", error.value());

    // Both files are written aside and moved in together at the end, so the
    // folder never holds a frame beside the labels of another one.
    const cv::Mat frame = frameOf(input, seconds);
    Replacement newFrame(framePath);
    writeJPEG(frame, newFrame.path());

    const auto observation = vision::engine().foregroundInstances(frame, 1);
    Replacement newLabels(labelsPath);
    const bool labelled = observation && writeLabels(observation->instanceMask(), newLabels.path());
    try {
        newFrame.commit();
    } catch (const Failure&) {
        throw Failure("couldn't write the frame", "matte", 7);
    }
    if (labelled) {
        try {
            newLabels.commit();
        } catch (const Failure&) {
            unlink(labelsPath.c_str());  // earlier labels must not stay beside the new frame
            throw Failure("couldn't write the subjects", "matte", 8);
        }
    } else {
        unlink(labelsPath.c_str());
    }
    std::printf("subjects %zu\n", observation ? observation->allInstances().size() : 0);
}

}  // namespace Matte
