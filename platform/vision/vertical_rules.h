#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

// Vertical rules on a screen: the column rules of a table, the border of a
// pane or a sidebar. A rule is thin and runs down past a line of text; a table
// whose cells are framed apart breaks it at every row, a few rows at a time.
namespace vision {

struct VerticalRun {
    int x = 0;
    cv::Range rows;

    bool operator==(const VerticalRun&) const = default;
};

// The runs of `marked` (CV_8UC1, nonzero where a pixel stands out from its
// background) at least `shortest` rows long whose pixels are thin: clear two
// columns off on both sides. Ordered by column, then top first.
std::vector<VerticalRun> thinVerticalRuns(const cv::Mat& marked, int shortest);

// The runs among `runs` (ordered as thinVerticalRuns gives them) that make up
// rules: runs of one column at most `gap` rows apart are one rule, kept when
// it spans at least `span` rows and runs over most of them. Same order.
std::vector<VerticalRun> rulesAmong(const std::vector<VerticalRun>& runs, int gap, int span);

}  // namespace vision
