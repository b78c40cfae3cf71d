#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "matte/screentext/screen_reader.h"
#include "platform/vision/engine.h"

namespace TextReader {

// The text lines of a frame's luma plane as stored, turned upright by the
// orientation and recognised in full, top edge first: every line found, read.
std::vector<vision::TextLine> read(const cv::Mat& luma, int orientation);

// The lines of an upright grey picture whose middle lies within `rows`, each
// to be read as `read` reads it: literal reading, no language correction. The
// reads keep the picture.
std::vector<FoundLine> recogniseUpright(const cv::Mat& uprightGrey, cv::Range rows);

}  // namespace TextReader
