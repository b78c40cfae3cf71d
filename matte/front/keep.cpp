/*
 * Reads the subjects to keep from an argument such as "keep=1.5:0.2,0.5;0.7,0.4": the time 1.5,
 * then the points (0.2, 0.5) and (0.7, 0.4). A malformed time voids the whole argument, whereas a
 * malformed point is merely dropped as long as another one remains.
 */
#include "matte/front/keep.h"

#include <cmath>
#include <string_view>

#include "matte/front/number.h"

namespace Matte {

namespace {

constexpr std::string_view prefix = "keep=";

// The non-empty pieces of text between separators.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> result;
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find(separator, begin);
        if (end == std::string_view::npos) end = text.size();
        if (end > begin) result.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return result;
}

std::optional<Point> readPoint(std::string_view text) {
    std::vector<double> numbers;
    // Pieces that are not numbers are dropped before the count, so "0.2,x,0.5" still reads as the
    // point (0.2, 0.5).
    for (std::string_view piece : pieces(text, ','))
        if (auto number = readNumber(piece)) numbers.push_back(*number);
    if (numbers.size() != 2) return std::nullopt;
    // Picking takes finite coordinates only.
    if (!std::isfinite(numbers[0]) || !std::isfinite(numbers[1])) return std::nullopt;
    return Point{numbers[0], numbers[1]};
}

}  // namespace

std::optional<Keep> parseKeep(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // The first argument with the prefix decides alone: when it is invalid, a later valid one
        // is not tried.
        if (!argument.starts_with(prefix)) continue;

        std::string_view rest = std::string_view(argument).substr(prefix.size());
        // Leading colons are skipped, so "keep=::1.5:0.2,0.5" still has the time 1.5.
        const size_t first = rest.find_first_not_of(':');
        if (first == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(first);
        const size_t colon = rest.find(':');
        if (colon == std::string_view::npos || colon + 1 == rest.size()) return std::nullopt;

        const std::optional<double> at = readNumber(rest.substr(0, colon));
        if (!at) return std::nullopt;

        Keep keep{*at, {}};
        for (std::string_view text : pieces(rest.substr(colon + 1), ';'))
            if (auto point = readPoint(text)) keep.points.push_back(*point);
        if (keep.points.empty()) return std::nullopt;
        return keep;
    }
    return std::nullopt;
}

}  // namespace Matte
