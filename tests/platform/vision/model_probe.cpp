// Runs the real engine once on a small picture and prints any failure on
// stderr with exit status 1, so a test can see how broken models are reported.
#include <cstdio>

#include <opencv2/core.hpp>

#include "platform/system/failure.h"
#include "platform/vision/engine.h"

int main() {
    cv::Mat picture(64, 64, CV_8UC3, cv::Scalar(0, 128, 255));
    try {
        vision::engine().foregroundInstances(picture, 1);
        vision::engine().faces(picture, 1);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
