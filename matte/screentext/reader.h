#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/vision/engine.h"

namespace TextReader {

// The text lines of a frame's luma plane as stored, recognised in full with
// the orientation that turns it upright, in the recogniser's order.
std::vector<vision::TextLine> read(const cv::Mat& luma, int orientation);

// Recognition of an upright grey picture, as the text mode's screen reader
// uses it: literal reading, no language correction.
std::vector<vision::TextLine> recogniseUpright(const cv::Mat& uprightGrey);

}  // namespace TextReader
