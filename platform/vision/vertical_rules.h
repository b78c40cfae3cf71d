#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

// Vertical rules on a screen: the column rules of a table, the border of a
// pane or a sidebar. A rule is thin and runs down past a line of text; a table
// whose cells are framed apart breaks it at every row, a few rows at a time.
// A panel shaded apart from the page beside it needs no drawn rule: the step
// between the two shades is its edge.
namespace vision {

struct VerticalRun {
    int x = 0;
    cv::Range rows;

    bool operator==(const VerticalRun&) const = default;
};

// The runs of `marked` (CV_8UC1, nonzero where a pixel stands out from its
// background) at least `shortest` rows long whose pixels are thin: the marked
// stretch of the row through each is at most three pixels wide, whatever
// stands a pixel apart (text close beside a rule). Ordered by column, then top
// first.
std::vector<VerticalRun> thinVerticalRuns(const cv::Mat& marked, int shortest);

// The runs at least `shortest` rows long of the columns x of `shades`
// (CV_8UC1, a picture of background shades from which text has vanished)
// where a row steps by at least `step` from the shade left of x to the shade
// from x on, each side flat for two pixels (within a third of the step): the
// edges of panels. Ordered as thinVerticalRuns orders its runs.
std::vector<VerticalRun> shadeEdgeRuns(const cv::Mat& shades, int step, int shortest);

// The rules that `runs` (ordered as thinVerticalRuns gives them) make up:
// runs of one column at most `gap` rows apart are one rule, from the top of
// the first to the bottom of the last, kept when it spans at least `span` rows
// and its runs cover most of them. Ordered as the runs.
std::vector<VerticalRun> rulesAmong(const std::vector<VerticalRun>& runs, int gap, int span);

}  // namespace vision
