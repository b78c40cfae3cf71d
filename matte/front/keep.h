#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Matte {

// A point normalised to the upright frame: x from the left, y from the top.
struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// The subjects to keep: those at the points of the frame at `at` seconds.
struct Keep {
    double at = 0;
    std::vector<Point> points;  // never empty
};

// The first "keep=" argument of the whole argument vector, when it is valid.
std::optional<Keep> parseKeep(const std::vector<std::string>& arguments);

}  // namespace Matte
