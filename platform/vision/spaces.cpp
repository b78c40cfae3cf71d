#include "platform/vision/spaces.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/vision/cell_grid.h"
#include "platform/vision/text_edit.h"

namespace vision {

namespace {

struct InkedCharacter {
    Character bytes;
    double middle = 0;  // of its column
    long cell = 0;      // counted from the first character's
};

// The characters other than spaces and underscores with the middles of
// their columns; none unless they are as many.
std::optional<std::vector<InkedCharacter>> inkedCharacters(const TextLine& line, const std::vector<Span>& allColumns) {
    const std::vector<Span> columns = columnsWithin(allColumns, line);
    const std::vector<Character> letters = lettersOf(line.text);
    if (letters.size() != columns.size()) return std::nullopt;
    std::vector<InkedCharacter> characters;
    for (size_t i = 0; i < letters.size(); ++i) characters.push_back({letters[i], (columns[i].from + columns[i].to) / 2});
    return characters;
}

// Places the characters in cells of the median step between neighbours in
// the text; false unless there are enough characters and such steps and
// every middle lies on the grid that fits them best.
bool onAGrid(std::vector<InkedCharacter>& characters) {
    if (characters.size() < size_t(gridCharacters)) return false;
    std::vector<double> steps;
    for (size_t i = 1; i < characters.size(); ++i)
        if (characters[i].bytes.start == characters[i - 1].bytes.end)
            steps.push_back(characters[i].middle - characters[i - 1].middle);
    if (steps.size() < size_t(gridSteps)) return false;
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    const double step = steps[steps.size() / 2];
    if (!(step > 0)) return false;
    std::vector<CellCentre> centres{{0, characters.front().middle}};
    for (size_t i = 1; i < characters.size(); ++i) {
        characters[i].cell = characters[i - 1].cell +
                             std::max(1L, std::lround((characters[i].middle - characters[i - 1].middle) / step));
        centres.push_back({characters[i].cell, characters[i].middle});
    }
    return gridThrough(centres, gridSlack).has_value();
}

}  // namespace

void dropSpacesWithoutACell(TextLine& line, const std::vector<Span>& columns) {
    std::optional<std::vector<InkedCharacter>> characters = inkedCharacters(line, columns);
    if (!characters || !onAGrid(*characters)) return;
    // Right to left, so that the bytes still to look at stay put.
    for (size_t i = characters->size() - 1; i > 0; --i) {
        const InkedCharacter &before = (*characters)[i - 1], &after = (*characters)[i];
        const size_t from = before.bytes.end, to = after.bytes.start;
        const bool spacesOnly = line.text.find_first_not_of(' ', from) >= to;
        if (to > from && spacesOnly && after.cell == before.cell + 1) replaceText(line, from, to, "");
    }
}

}  // namespace vision
