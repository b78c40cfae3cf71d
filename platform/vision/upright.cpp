/*
 * Brings a picture to three channels first, then applies at most one turn or mirroring, so the
 * orientation cases handle a single pixel layout.
 */
#include "platform/vision/upright.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace vision {

namespace {

cv::Mat toBgr(const cv::Mat& picture) {
    cv::Mat bgr;
    switch (picture.channels()) {
    case 1: cv::cvtColor(picture, bgr, cv::COLOR_GRAY2BGR); break;
    case 4: cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR); break;
    default: bgr = picture; break;  // shared: a huge photo's copy would cost as much again
    }
    return bgr;
}

}  // namespace

cv::Mat uprightBgr(const cv::Mat& picture, int orientation) {
    // An empty Mat counts as one channel and would otherwise reach cvtColor, which throws on empty
    // input.
    if (picture.empty()) return {};
    cv::Mat bgr = toBgr(picture);
    cv::Mat turned;
    switch (orientation) {
    case 2: cv::flip(bgr, turned, 1); break;
    case 3: cv::rotate(bgr, turned, cv::ROTATE_180); break;
    case 4: cv::flip(bgr, turned, 0); break;
    case 5: cv::transpose(bgr, turned); break;
    case 6: cv::rotate(bgr, turned, cv::ROTATE_90_CLOCKWISE); break;
    // Transposing mirrors across the main diagonal; flipping both axes afterwards makes that the
    // other diagonal.
    case 7:
        cv::transpose(bgr, turned);
        cv::flip(turned, turned, -1);
        break;
    case 8: cv::rotate(bgr, turned, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    default: return bgr;
    }
    return turned;
}

}  // namespace vision
