#pragma once

#include <optional>
#include <vector>

// Monospace characters stand on a grid: the one in cell k is centred near
// first + k × pitch.
namespace vision {

struct CellGrid {
    double first = 0, pitch = 0;  // the centre of cell 0 and the step between cells
};

struct CellCentre {
    long cell = 0;
    double centre = 0;
};

// The grid that fits the centres best (least squares); none unless the cells
// differ, its pitch is positive and every centre lies within `slack` pitches
// of its cell's.
std::optional<CellGrid> gridThrough(const std::vector<CellCentre>& centres, double slack);

}  // namespace vision
