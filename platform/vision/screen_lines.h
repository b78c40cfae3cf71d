#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

// Lines of text on a screen, found from the pixels alone. Screens are
// axis-aligned: ink is what stands out from the local background (either
// polarity), ink closer than a column gap joins into one line, and lines are
// kept apart by blank rows. No recogniser runs here.
namespace vision {

struct ScreenLine {
    cv::Rect box;             // tight box of the line's ink, pixels of the picture
    bool lightOnDark = false; // the ink is brighter than its background
    // Cut by the top or bottom edge of the picture or of a panel (scrolled
    // under a title or status bar), or a thin line so near the picture's edge
    // that it may be the part of a cut line that stands apart (dots, tops or
    // feet of letters): it shows part of its letters only, so it is to be
    // read once it shows whole.
    bool cut = false;
    // The columns around the box up to the nearest vertical rule on either
    // side (a table's, a pane's border): what lies beyond is not this line's.
    cv::Range room = cv::Range::all();
};

// The lines of a grey picture (CV_8UC1) whose box's middle row lies within
// `rows`, top edge first. A line is found from its own pixels and those a few
// line heights around it, so a line found in part of a picture is the one found
// in the whole.
std::vector<ScreenLine> screenLines(const cv::Mat& grey, cv::Range rows);

}  // namespace vision
