#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

namespace media {

// True when the file name's extension is that of a still-picture type
// (jpg, png, heic, …; case ignored); anything else is taken for a video.
bool isPicture(const std::string& path);

// The picture upright (its EXIF or HEIF orientation applied) as BGR
// (CV_8UC3), shrunk so that its longer side is at most maxPixelSize (never
// enlarged; 0 = full size). Nothing when the file cannot be read as a picture.
// The content decides, not the name: HEIC/HEIF/AVIF through libheif, all else
// through FFmpeg (JPEG, PNG, WebP, TIFF, BMP, JPEG 2000, PNM…; GIF: its first
// frame). Nothing is printed for damaged files.
std::optional<cv::Mat> thumbnail(const std::string& path, int maxPixelSize);

// Writers replace the file and throw Failure with the system's text when it
// cannot be written.

// JPEG at quality 85 from a BGR, BGRA or grey picture.
void writeJpeg(const cv::Mat& picture, const std::string& path);
// 8-bit grey PNG from rows of bytes `stride` apart.
void writeGreyPng(const std::uint8_t* bytes, int width, int height, std::size_t stride,
                  const std::string& path);
// 8-bit RGBA PNG from a BGR (CV_8UC3) picture and its alpha (CV_8UC1) kept
// apart, written as it is encoded.
void writeRgbaPng(const cv::Mat& bgr, const cv::Mat& alpha, const std::string& path);

}  // namespace media
