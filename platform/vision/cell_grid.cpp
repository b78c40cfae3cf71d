/*
 * Fits a line through cell numbers and centres by least squares, then rejects it if one centre
 * strays too far. Cells 0, 1, 2 centred at 5, 15, 25 give pitch 10 and first 5.
 */
#include "platform/vision/cell_grid.h"

#include <algorithm>
#include <cmath>

namespace vision {

std::optional<CellGrid> gridThrough(const std::vector<CellCentre>& centres, double slack) {
    double n = double(centres.size()), sk = 0, sc = 0, skk = 0, skc = 0;
    for (const CellCentre& c : centres) {
        const double k = double(c.cell);
        sk += k, sc += c.centre, skk += k * k, skc += k * c.centre;
    }
    const double spread = n * skk - sk * sk;
    // Zero for no centres or a single distinct cell, where the divisions below have no meaning.
    if (!(spread > 0)) return std::nullopt;
    CellGrid grid;
    grid.pitch = (n * skc - sk * sc) / spread;
    grid.first = (sc - grid.pitch * sk) / n;
    const bool onIt = std::all_of(centres.begin(), centres.end(), [&](const CellCentre& c) {
        return std::abs(c.centre - grid.first - double(c.cell) * grid.pitch) <= slack * grid.pitch;
    });
    if (!(grid.pitch > 0) || !onIt) return std::nullopt;
    return grid;
}

}  // namespace vision
