/*
 * Instance masks are reduced to a small grid of labels, on which subjects are chosen and carried
 * from frame to frame. grid samples a mask, labelsAt turns points into labels, and covered marks
 * the cells of the kept labels. follow then lays those marks over another frame's grid, so
 * subjects are matched by place and not by label number. Neither labelsAt nor follow ever returns
 * label 0.
 */
#include "matte/segmentation/labels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Matte {

namespace {

// The source index whose pixel lies nearest the centre of grid step i.
int sample(int i, int length) {
    // A length of 100 gives index 0 for step 0 and 99 for step 95; a length below the grid's
    // repeats pixels.
    const int index = static_cast<int>((i + 0.5) / gridSize * length);
    return std::min(index, length - 1);
}

// A normalised coordinate as a grid index; clamped in double first so that huge
// values never reach the integer conversion.
int cell(double coordinate) {
    return static_cast<int>(std::clamp(coordinate * gridSize, 0.0, gridSize - 1.0));
}

// Searches square rings outwards from the cell, so a nearer ring wins, and within a ring the first
// label in row order; 0 when none is in reach.
int labelNear(const LabelGrid& grid, int row, int column) {
    constexpr int reach = 3;
    for (int d = 0; d <= reach; ++d) {
        for (int r = row - d; r <= row + d; ++r) {
            if (r < 0 || r >= gridSize) continue;
            for (int c = column - d; c <= column + d; ++c) {
                if (c < 0 || c >= gridSize) continue;
                if (std::max(std::abs(r - row), std::abs(c - column)) != d) continue;
                if (const int label = grid[r * gridSize + c]) return label;
            }
        }
    }
    return 0;
}

}  // namespace

LabelGrid grid(const cv::Mat& instanceMask) {
    LabelGrid cells(gridCells, 0);
    if (instanceMask.empty() || instanceMask.type() != CV_8UC1) return cells;
    for (int r = 0; r < gridSize; ++r) {
        const uint8_t* row = instanceMask.ptr<uint8_t>(sample(r, instanceMask.rows));
        for (int c = 0; c < gridSize; ++c) cells[r * gridSize + c] = row[sample(c, instanceMask.cols)];
    }
    return cells;
}

LabelSet labelsAt(const LabelGrid& grid, const std::vector<Point>& points) {
    LabelSet labels;
    if (grid.size() != gridCells) return labels;
    for (const Point& point : points) {
        if (std::isnan(point.x) || std::isnan(point.y)) continue;
        if (const int label = labelNear(grid, cell(point.y), cell(point.x))) labels.insert(label);
    }
    return labels;
}

CoveredGrid covered(const LabelGrid& grid, const LabelSet& labels) {
    CoveredGrid cells(grid.size());
    for (size_t i = 0; i < grid.size(); ++i) cells[i] = labels.contains(grid[i]);
    return cells;
}

LabelSet follow(const LabelGrid& grid, const CoveredGrid& previous) {
    std::array<int, 256> total{}, overlap{};
    for (size_t i = 0; i < grid.size(); ++i) {
        const int label = grid[i];
        if (!label) continue;
        ++total[label];
        if (i < previous.size() && previous[i]) ++overlap[label];
    }
    LabelSet kept;
    int largest = 0;
    for (int label = 1; label < 256; ++label) {
        if (!overlap[label]) continue;
        // The share is of the label's own cells in this grid: 40 overlapping of 100 keeps it, 20
        // of 100 does not.
        if (static_cast<double>(overlap[label]) / total[label] > 0.3) kept.insert(label);
        // Entry 0 stays at zero overlap, so the first overlapping label always replaces it; ties
        // keep the lower label.
        if (overlap[label] > overlap[largest]) largest = label;
    }
    if (kept.empty() && largest) kept.insert(largest);
    return kept;
}

}  // namespace Matte
