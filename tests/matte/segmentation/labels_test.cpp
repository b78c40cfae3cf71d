/*
 * Checks how a mask is reduced to a 96 by 96 label grid, how normalised points pick labels from
 * it, and how a selection is carried to another grid. Grids are flat and row-major, so a cell is
 * row * gridSize + column, and 0 is background. The point, coverage and follow tests fill their
 * grids by hand and so do not depend on mask sampling. A covered grid links the last two steps: it
 * marks the cells of chosen labels, and a new grid is compared with it.
 */
#include "matte/segmentation/labels.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Matte;

namespace {

LabelGrid blank() { return LabelGrid(gridCells, 0); }

void put(LabelGrid& grid, int row, int column, uint8_t label) { grid[row * gridSize + column] = label; }

// Each row of the mask holds its row index, each column of a second mask its column index.
cv::Mat rowIndices(int rows, int columns) {
    // 8 bits hold indices up to 255, so a mask can have at most 256 rows before the values
    // saturate.
    cv::Mat mask(rows, columns, CV_8UC1);
    for (int r = 0; r < rows; ++r) mask.row(r).setTo(r);
    return mask;
}

cv::Mat columnIndices(int rows, int columns) {
    cv::Mat mask(rows, columns, CV_8UC1);
    for (int c = 0; c < columns; ++c) mask.col(c).setTo(c);
    return mask;
}

}  // namespace

TEST(Grid, TakesThePixelNearestEachCellCentre) {
    const LabelGrid rows = grid(rowIndices(256, 256));
    // A cell reads the pixel under its centre, rounded down: row 0 gives 0.5 * 256 / 96 = 1.33, so
    // 1; row 1 gives 4.0; row 95 gives 254.67, so 254.
    EXPECT_EQ(rows[0 * gridSize], 1);
    EXPECT_EQ(rows[1 * gridSize], 4);
    EXPECT_EQ(rows[95 * gridSize + 7], 254);

    EXPECT_EQ(grid(rowIndices(32, 48))[95 * gridSize], 31);
    EXPECT_EQ(grid(columnIndices(32, 48))[95], 47);
    // Smaller than the grid: neighbouring cells share a pixel, the last one included.
    const LabelGrid tiny = grid(columnIndices(3, 2));
    // Two columns change over at the middle: cell 47 gives 47.5 * 2 / 96 = 0.99, so 0, and cell 48
    // gives 1.01, so 1.
    EXPECT_EQ(tiny[47], 0);
    EXPECT_EQ(tiny[48], 1);
    EXPECT_EQ(tiny[95], 1);
}

TEST(Grid, ReadsRowsThroughTheirStride) {
    cv::Mat wide = columnIndices(100, 200);
    const LabelGrid part = grid(wide(cv::Rect(100, 0, 100, 100)));
    // The view starts at column 100 of its parent; its last cell reads 95.5 * 100 / 96 = 99.48, so
    // column 99 of the view and 199 of the parent.
    EXPECT_EQ(part[0], 100);
    EXPECT_EQ(part[95], 199);
}

TEST(Grid, UnreadableMasksGiveZeros) {
    const LabelGrid zeros = blank();
    EXPECT_EQ(grid(cv::Mat()), zeros);
    EXPECT_EQ(grid(cv::Mat(0, 5, CV_8UC1)), zeros);
    // This mask is full of label 3, but in 16-bit pixels, so its type alone makes it unreadable.
    EXPECT_EQ(grid(cv::Mat(10, 10, CV_16UC1, cv::Scalar(3))), zeros);
    EXPECT_TRUE(labelsAt(grid(cv::Mat()), {{0.5, 0.5}}).empty());
}

TEST(LabelsAt, MapsPointsToClampedCells) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        Point point;
        // x picks the column and y the row. A coordinate of 1.0 gives cell 96, clamped to 95; huge
        // and infinite values have no defined integer conversion, so the clamp has to come first.
        int row, column;
    } cases[] = {
        {{1.0, 1.0}, 95, 95},   {{-0.2, 0.5}, 48, 0},   {{0.0, 0.0}, 0, 0},
        {{0.999, 0.5}, 48, 95}, {{1e300, -1e300}, 0, 95}, {{-inf, inf}, 95, 0},
        {{0.5 / 96, 95.9 / 96}, 95, 0},
    };
    for (const auto& c : cases) {
        LabelGrid g = blank();
        put(g, c.row, c.column, 7);
        EXPECT_EQ(labelsAt(g, {c.point}), LabelSet{7}) << c.point.x << "," << c.point.y;
    }
}

TEST(LabelsAt, SearchesRingsInReadingOrder) {
    // Rings are square: (3, -3) is still in reach, while (4, 0) is not. The nearer ring wins;
    // within a ring the upper row comes first, then the left cell, so (-2, 0) beats (0, -2).
    const struct {
        const char* what;
        std::vector<std::tuple<int, int, uint8_t>> cells;  // offsets from (48, 48)
        LabelSet expected;
    } cases[] = {
        {"on the cell", {{0, 0, 9}, {-1, 0, 5}}, {9}},
        {"above before left at the same distance", {{-2, 0, 5}, {0, -2, 3}}, {5}},
        {"nearer wins whatever the direction", {{1, 1, 4}, {-2, -2, 6}, {0, 2, 8}}, {4}},
        {"upper-left diagonal before straight above", {{-1, -1, 2}, {-1, 0, 3}}, {2}},
        {"left before right in the same row", {{0, 1, 6}, {0, -1, 1}}, {1}},
        {"reach is three cells", {{3, -3, 4}}, {4}},
        {"nothing within three cells", {{4, 0, 4}, {0, -4, 4}}, {}},
    };
    for (const auto& c : cases) {
        LabelGrid g = blank();
        for (auto [dr, dc, label] : c.cells) put(g, 48 + dr, 48 + dc, label);
        EXPECT_EQ(labelsAt(g, {{48.5 / 96, 48.5 / 96}}), c.expected) << c.what;
    }
}

TEST(LabelsAt, UnitesThePointsAndSkipsNaN) {
    LabelGrid g = blank();
    for (int c = 0; c < 10; ++c) put(g, 10, c, 1);
    for (int c = 50; c < 60; ++c) put(g, 80, c, 2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Point onOne{2.5 / 96, 10.5 / 96}, alsoOnOne{8.5 / 96, 10.5 / 96}, onTwo{55.5 / 96, 80.5 / 96};
    EXPECT_EQ(labelsAt(g, {onOne, alsoOnOne}), LabelSet{1});
    EXPECT_EQ(labelsAt(g, {onOne, onTwo}), (LabelSet{1, 2}));
    // The NaN point's y falls in row 9, right above the run of label 1, so taking NaN as column 0
    // would find that label. The other point is in cell (48, 48), out of reach of both runs.
    EXPECT_EQ(labelsAt(g, {{nan, 0.1}, {0.5, 0.5}}), LabelSet{});
    EXPECT_EQ(labelsAt(g, {}), LabelSet{});
    EXPECT_EQ(labelsAt(LabelGrid{}, {onOne}), LabelSet{});
}

TEST(Covered, MarksTheCellsOfTheLabels) {
    LabelGrid g = blank();
    put(g, 0, 0, 1);
    put(g, 0, 1, 2);
    put(g, 95, 95, 3);
    const CoveredGrid cells = covered(g, {1, 3});
    ASSERT_EQ(cells.size(), gridCells);
    EXPECT_TRUE(cells[0]);
    EXPECT_FALSE(cells[1]);
    EXPECT_TRUE(cells[gridCells - 1]);
    EXPECT_EQ(std::count(cells.begin(), cells.end(), true), 2);
    EXPECT_EQ(covered(g, {}), CoveredGrid(gridCells, false));
    EXPECT_EQ(covered(LabelGrid{}, {1}), CoveredGrid{});
}

namespace {

// A grid with `size` cells of each label laid out in order from cell 0, and a
// covered grid over the first `overlap` cells of each label.
struct Scene {
    LabelGrid grid = blank();
    CoveredGrid previous = CoveredGrid(gridCells, false);
    size_t next = 0;
    // next runs on across calls, so a label starts where the one before ended. The sizes added to
    // one scene must total at most gridCells.
    void add(uint8_t label, int size, int overlap) {
        for (int i = 0; i < size; ++i, ++next) {
            grid[next] = label;
            previous[next] = i < overlap;
        }
    }
};

}  // namespace

TEST(Follow, KeepsLabelsMostlyInsideTheCoveredArea) {
    // A label passes when its overlap divided by its own size is above 0.3: 4 of 10 passes, 3 of
    // 10 does not. If none passes, the most overlapping cells win, so 25 of 100 beats 3 of 10;
    // without overlap nothing is chosen.
    const struct {
        const char* what;
        std::vector<std::tuple<uint8_t, int, int>> labels;  // label, cells, cells overlapping
        LabelSet expected;
    } cases[] = {
        {"no overlap at all", {{1, 10, 0}, {2, 5, 0}}, {}},
        {"over the ratio", {{1, 10, 4}, {2, 10, 1}}, {1}},
        {"both over the ratio", {{1, 10, 4}, {2, 10, 9}}, {1, 2}},
        {"exactly 0.3 fails, then wins as the largest overlap", {{1, 10, 3}, {2, 100, 2}}, {1}},
        {"fallback takes the largest overlap count, not ratio", {{1, 10, 3}, {2, 100, 25}}, {2}},
        {"fallback is unused when a label passes", {{1, 10, 4}, {2, 1000, 250}}, {1}},
    };
    for (const auto& c : cases) {
        Scene scene;
        for (auto [label, size, overlap] : c.labels) scene.add(label, size, overlap);
        EXPECT_EQ(follow(scene.grid, scene.previous), c.expected) << c.what;
    }
}

TEST(Follow, NeedsACoveredNeighbour) {
    Scene scene;
    scene.add(0, 20, 20);
    scene.add(1, 50, 50);
    EXPECT_EQ(follow(scene.grid, CoveredGrid(gridCells, false)), LabelSet{});
    EXPECT_EQ(follow(scene.grid, CoveredGrid{}), LabelSet{});
    // A covered grid shorter than the new one counts only where it reaches.
    EXPECT_EQ(follow(scene.grid, CoveredGrid(20, true)), LabelSet{});
    // The one covered cell of label 1 is 1 of 50, far below the ratio, so the fallback picks the
    // label.
    EXPECT_EQ(follow(scene.grid, CoveredGrid(21, true)), LabelSet{1});
    // Background cells never count, covered or not.
    EXPECT_EQ(follow(blank(), CoveredGrid(gridCells, true)), LabelSet{});
}
