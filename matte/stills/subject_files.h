#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

namespace Matte {

// The frame as a JPEG; throws "couldn't write the frame" when it cannot be written.
void writeJPEG(const cv::Mat& picture, const std::string& path);

// An instance mask (one byte per pixel) as an 8-bit grey PNG; throws "couldn't
// write the subjects" when it cannot be written. A mask without pixels writes
// nothing and is no failure. True when the file was written.
bool writeLabels(const cv::Mat& instanceMask, const std::string& path);

}  // namespace Matte
