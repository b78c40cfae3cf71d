#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "matte/front/keep.h"

// Subjects are picked and followed on a coarse grid of instance labels, the
// same size whatever the frame's resolution.
namespace Matte {

inline constexpr int gridSize = 96;
inline constexpr size_t gridCells = gridSize * gridSize;

// One instance label per cell, row-major from the top left; empty when a frame
// had no instance observation.
using LabelGrid = std::vector<uint8_t>;
// True where the cell's label is kept; same layout.
using CoveredGrid = std::vector<bool>;
using LabelSet = std::set<int>;

// Samples the label nearest each cell's centre from a one-byte-per-pixel
// instance mask; an empty or unreadable mask gives all zeros.
LabelGrid grid(const cv::Mat& instanceMask);

// The labels nearest the points, searched within 3 cells of each.
LabelSet labelsAt(const LabelGrid& grid, const std::vector<Point>& points);

CoveredGrid covered(const LabelGrid& grid, const LabelSet& labels);

// The labels of the new frame that carry on the subjects covered in its
// neighbour.
LabelSet follow(const LabelGrid& grid, const CoveredGrid& previous);

}  // namespace Matte
