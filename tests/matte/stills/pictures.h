#pragma once

#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

// Flat-colour pictures for the colour-field engine.
namespace matte_test {

struct Patch {
    std::string colour;  // an FFmpeg colour name
    cv::Rect area;
};

// A grey picture of the size with the patches, written by FFmpeg in the format
// of the path's extension.
void drawPicture(const std::string& path, cv::Size size, const std::vector<Patch>& patches);

// Marks a JPEG file with an EXIF orientation (1..8), its pixels unchanged.
void setOrientation(const std::string& jpegPath, int orientation);

// The normalised point at the centre of a rectangle of a picture of the size,
// as a keep argument writes it: "x,y".
std::string centreOf(const cv::Rect& area, cv::Size size);

}  // namespace matte_test
