#include "platform/vision/spaces.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/vision/text_edit.h"

namespace vision {

namespace {

struct InkedCharacter {
    size_t start = 0, end = 0;  // bytes of the text
    double middle = 0;          // of its column
    long cell = 0;              // counted from the first character's
};

// The characters other than spaces and underscores with the middles of
// their columns; none unless they are as many.
std::optional<std::vector<InkedCharacter>> inkedCharacters(const TextLine& line, const std::vector<Span>& columns) {
    const double from = line.box.x, to = line.box.x + line.box.width;
    std::vector<double> middles;
    for (const Span& column : columns) {
        const double middle = (column.from + column.to) / 2;
        if (middle >= from && middle <= to) middles.push_back(middle);
    }
    std::vector<InkedCharacter> characters;
    const std::string& text = line.text;
    for (size_t at = 0; at < text.size();) {
        size_t end = at + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        if (text[at] != ' ' && text[at] != '_') {
            if (characters.size() == middles.size()) return std::nullopt;
            characters.push_back({at, end, middles[characters.size()], 0});
        }
        at = end;
    }
    if (characters.size() != middles.size()) return std::nullopt;
    return characters;
}

// Places the characters in cells of the median step between neighbours in
// the text; false unless there are enough characters and such steps and
// every middle lies on the grid that fits them best.
bool onAGrid(std::vector<InkedCharacter>& characters) {
    if (characters.size() < size_t(gridCharacters)) return false;
    std::vector<double> steps;
    for (size_t i = 1; i < characters.size(); ++i)
        if (characters[i].start == characters[i - 1].end) steps.push_back(characters[i].middle - characters[i - 1].middle);
    if (steps.size() < size_t(gridSteps)) return false;
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    const double step = steps[steps.size() / 2];
    if (!(step > 0)) return false;
    for (size_t i = 1; i < characters.size(); ++i)
        characters[i].cell = characters[i - 1].cell +
                             std::max(1L, std::lround((characters[i].middle - characters[i - 1].middle) / step));
    // Least squares: middle = first + cell × pitch.
    double n = double(characters.size()), sk = 0, sm = 0, skk = 0, skm = 0;
    for (const InkedCharacter& c : characters) {
        const double k = double(c.cell);
        sk += k, sm += c.middle, skk += k * k, skm += k * c.middle;
    }
    const double pitch = (n * skm - sk * sm) / (n * skk - sk * sk);
    const double first = (sm - pitch * sk) / n;
    return pitch > 0 && std::all_of(characters.begin(), characters.end(), [&](const InkedCharacter& c) {
               return std::abs(c.middle - first - double(c.cell) * pitch) <= gridSlack * pitch;
           });
}

}  // namespace

void dropSpacesWithoutACell(TextLine& line, const std::vector<Span>& columns) {
    std::optional<std::vector<InkedCharacter>> characters = inkedCharacters(line, columns);
    if (!characters || !onAGrid(*characters)) return;
    // Right to left, so that the bytes still to look at stay put.
    for (size_t i = characters->size() - 1; i > 0; --i) {
        const InkedCharacter &before = (*characters)[i - 1], &after = (*characters)[i];
        const bool spacesOnly = line.text.find_first_not_of(' ', before.end) >= after.start;
        if (after.start > before.end && spacesOnly && after.cell == before.cell + 1)
            replaceText(line, before.end, after.start, "");
    }
}

}  // namespace vision
