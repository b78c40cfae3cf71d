#pragma once

#include <memory>

#include <opencv2/core/mat.hpp>

#include "platform/media/asset.h"

namespace media {

// Still pictures of a video at chosen times: upright (the track's transform
// applied), BGR (CV_8UC3), shrunk with the aspect kept to fit the maximum
// size (never enlarged). Requests at increasing times decode forward from
// the last one instead of seeking again.
class ImageGenerator {
public:
    // Tolerances in seconds. Opens nothing yet: a file that cannot be read
    // fails each request.
    ImageGenerator(const Asset& asset, double toleranceBefore, double toleranceAfter, int maxWidth,
                   int maxHeight);
    ~ImageGenerator();
    ImageGenerator(const ImageGenerator&) = delete;
    ImageGenerator& operator=(const ImageGenerator&) = delete;
    ImageGenerator(ImageGenerator&&) noexcept;
    ImageGenerator& operator=(ImageGenerator&&) noexcept;

    // The picture at the time (taken on the 1/600 s grid). With zero
    // tolerances it is the frame shown at that time; otherwise any frame whose
    // time lies within the tolerances may come, whichever is cheapest.
    // Throws Failure when no picture can be had: no video, a NaN time, a time
    // at or beyond the end, or a read error.
    cv::Mat imageAt(double seconds);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace media
