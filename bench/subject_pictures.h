#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "matte/segmentation/labels.h"

namespace bench {

struct Pick {
    const char* what;
    Matte::Point point;  // top-left origin, normalised
};

// A picture and the subjects a person names in it; `second` >= 0 takes that
// moment of a video.
struct Named {
    const char* file;
    double second;
    int subjects;
    std::vector<Pick> picks;
};

// Real photos and a video frame from the test media, with what a person names.
extern const std::vector<Named> namedPictures;

// Every named picture as it is and as a video mode sees it (asVideoFrame), in
// table order, from the test media folder (a video's frame extracted with
// ffmpeg); none when one is missing, which is said on standard error.
struct ShownPictures {
    std::vector<cv::Mat> photos, frames;
};
std::optional<ShownPictures> loadNamedPictures();

// How a picture is named in the tables.
std::string nameOf(const Named& named);

// The picture as the video modes hand a frame over: fitted into 960 pixels.
cv::Mat asVideoFrame(const cv::Mat& bgr);

}  // namespace bench
