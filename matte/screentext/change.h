#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "matte/screentext/constants.h"

// Cheap measures of a frame's luma plane (CV_8UC1, any row stride) that decide
// whether a screen frame is worth reading. An empty plane stands for one that
// cannot be reached and gives an empty result.
namespace TextReader {

// gridW × gridH luma samples, row-major: the top-left pixel of each cell.
std::vector<std::uint8_t> grid(const cv::Mat& luma);

// Fraction of cells that differ by more than cellStep; 1 when the previous grid
// is empty or the sizes differ.
float changed(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& current);

// profileRows entries, top to bottom: the mean luma of profileColumns samples
// across each sampled row.
std::vector<float> profile(const cv::Mat& luma);

// Whether the current profile is best explained as the previous one shifted
// vertically by up to maxShift entries.
bool scrolled(const std::vector<float>& previous, const std::vector<float>& current);

}  // namespace TextReader
