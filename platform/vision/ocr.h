#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/vision/engine.h"

namespace vision {

// Text lines of an upright BGR picture, read by Tesseract's English LSTM model,
// in reading order. With language correction the English dictionaries steer
// the reading; without it every line is read as it looks. Light-on-dark areas
// are inverted and small lines read again enlarged, so screen text reads well.
std::vector<TextLine> readText(const cv::Mat& uprightBgr, bool languageCorrection);

}  // namespace vision
