/*
 * Finds vertical lines in two stages. Pixel masks, either given or built from steps between
 * shades, are scanned row by row into runs per column; runs of one column are then joined across
 * small gaps into rules. The joining relies on the order by column and top row that the scan's
 * final sort gives.
 */
#include "platform/vision/vertical_rules.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vision {

namespace {

// How many marked pixels follow `x` in its row towards `step`, up to three.
int markedBeside(const std::uint8_t* row, int x, int step, int width) {
    int count = 0;
    // Stopping at three is enough, since the caller already rejects a sum above two.
    for (x += step; count < 3 && x >= 0 && x < width && row[x]; x += step) ++count;
    return count;
}

}  // namespace

std::vector<VerticalRun> thinVerticalRuns(const cv::Mat& marked, int shortest) {
    CV_Assert(marked.type() == CV_8UC1);
    const int width = marked.cols;
    std::vector<int> from(size_t(width), -1);  // first row of the run open in each column
    std::vector<VerticalRun> runs;
    // Ends the run of column x before row y, which is exclusive, and keeps it if long enough; a
    // column with no open run is left unchanged.
    const auto close = [&](int x, int y) {
        if (from[size_t(x)] >= 0 && y - from[size_t(x)] >= shortest) runs.push_back({x, cv::Range(from[size_t(x)], y)});
        from[size_t(x)] = -1;
    };
    // Most of a screen is unmarked: eight columns at a time are passed over
    // where none is marked and no run is open.
    constexpr int block = 8;
    std::vector<int> open(size_t(width / block + 1), 0);  // runs open in each block of columns
    for (int y = 0; y < marked.rows; ++y) {
        const std::uint8_t* row = marked.ptr<std::uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            // A block with an open run must still be visited, or the run would not end at its
            // first unmarked row. Columns past the last full block are tested singly, as an
            // eight-byte read would pass the row's end.
            if (x % block == 0 && x + block <= width && !open[size_t(x / block)]) {
                std::uint64_t eight;
                std::memcpy(&eight, row + x, block);
                if (!eight) {
                    // The loop's own increment adds the eighth column.
                    x += block - 1;
                    continue;
                }
            }
            // In a stretch three wide each pixel has two marked beside it; in one four wide each
            // has three, so none passes.
            const bool thin = row[x] && markedBeside(row, x, -1, width) + markedBeside(row, x, 1, width) <= 2;
            if (thin) {
                if (from[size_t(x)] < 0) from[size_t(x)] = y, ++open[size_t(x / block)];
            } else if (from[size_t(x)] >= 0) {
                close(x, y), --open[size_t(x / block)];
            }
        }
    }
    // Runs that reach the bottom row have met no unmarked pixel to close them.
    for (int x = 0; x < width; ++x) close(x, marked.rows);
    // Runs were added in the order they ended, not by column.
    std::sort(runs.begin(), runs.end(), [](const VerticalRun& a, const VerticalRun& b) {
        return a.x != b.x ? a.x < b.x : a.rows.start < b.rows.start;
    });
    return runs;
}

std::vector<VerticalRun> shadeEdgeRuns(const cv::Mat& shades, int step, int shortest) {
    CV_Assert(shades.type() == CV_8UC1);
    cv::Mat steps = cv::Mat::zeros(shades.size(), CV_8UC1);
    const int flat = step / 3;
    for (int y = 0; y < shades.rows; ++y) {
        const std::uint8_t* shade = shades.ptr<std::uint8_t>(y);
        std::uint8_t* marked = steps.ptr<std::uint8_t>(y);
        // The bounds keep x - 2 and x + 1 inside the row.
        for (int x = 2; x + 1 < shades.cols; ++x) {
            const int left = shade[x - 1], right = shade[x];
            if (std::abs(left - right) >= step && std::abs(shade[x - 2] - left) <= flat &&
                std::abs(shade[x + 1] - right) <= flat)
                marked[x] = 255;
        }
    }
    return thinVerticalRuns(steps, shortest);
}

std::vector<VerticalRun> rulesAmong(const std::vector<VerticalRun>& runs, int gap, int span) {
    std::vector<VerticalRun> rules;
    for (size_t first = 0; first < runs.size();) {
        size_t last = first;
        int covered = runs[first].rows.size();
        while (last + 1 < runs.size() && runs[last + 1].x == runs[first].x &&
               runs[last + 1].rows.start - runs[last].rows.end <= gap)
            covered += runs[++last].rows.size();
        const int spanned = runs[last].rows.end - runs[first].rows.start;
        // Runs [0, 20) and [24, 44) with a gap of 4 cover 40 of 44 rows, and 120 >= 88 passes the
        // two-thirds test.
        if (spanned >= span && 3 * covered >= 2 * spanned)
            rules.push_back({runs[first].x, cv::Range(runs[first].rows.start, runs[last].rows.end)});
        first = last + 1;
    }
    return rules;
}

}  // namespace vision
