/*
 * Reduces a track transform to an EXIF orientation number and applies such a number, or a resize,
 * to a picture. What orientationOf returns is what oriented expects.
 */
#include "platform/media/orientation.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace media {

// A quarter turn clockwise has a = 0, b = 1, c = -1, d = 0 and gives 6. Zeros are compared
// exactly, so a slight tilt with b = 0.01 beside a = 1 matches neither group and gives 1.
int orientationOf(const Transform& t) {
    auto sign = [](double v) { return (v > 0) - (v < 0); };
    int a = sign(t.a), b = sign(t.b), c = sign(t.c), d = sign(t.d);
    if (b == 0 && c == 0) {
        if (a == 1 && d == 1) return 1;
        if (a == -1 && d == 1) return 2;
        if (a == -1 && d == -1) return 3;
        if (a == 1 && d == -1) return 4;
    }
    if (a == 0 && d == 0) {
        if (b == 1 && c == 1) return 5;
        if (b == 1 && c == -1) return 6;
        if (b == -1 && c == -1) return 7;
        if (b == -1 && c == 1) return 8;
    }
    return 1;
}

cv::Mat oriented(const cv::Mat& picture, int orientation) {
    cv::Mat upright;
    switch (orientation) {
        case 2: cv::flip(picture, upright, 1); break;
        case 3: cv::rotate(picture, upright, cv::ROTATE_180); break;
        case 4: cv::flip(picture, upright, 0); break;
        case 5: cv::transpose(picture, upright); break;
        case 6: cv::rotate(picture, upright, cv::ROTATE_90_CLOCKWISE); break;
        // A mirror across the other diagonal, made of a transpose and a half turn.
        case 7:
            cv::transpose(picture, upright);
            cv::rotate(upright, upright, cv::ROTATE_180);
            break;
        case 8: cv::rotate(picture, upright, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        default: upright = picture;
    }
    return upright;
}

// Shares pixels with the input when the size already fits.
cv::Mat scaledTo(const cv::Mat& picture, int width, int height) {
    if (picture.cols == width && picture.rows == height) return picture;
    cv::Mat scaled;
    // Area averaging is for shrinking both ways; 400 × 300 to 200 × 600 is interpolated linearly.
    bool shrinking = width < picture.cols && height < picture.rows;
    cv::resize(picture, scaled, cv::Size(width, height), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    return scaled;
}

}  // namespace media
