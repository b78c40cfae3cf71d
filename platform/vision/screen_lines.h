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
};

// The lines of a grey picture (CV_8UC1) whose box's middle row lies within
// `rows`, top edge first. A line is found from its own pixels and those a few
// line heights around it, so a line found in part of a picture is the one found
// in the whole. Lines cut by the top or bottom edge of the picture are left
// out: they are read once they show whole.
std::vector<ScreenLine> screenLines(const cv::Mat& grey, cv::Range rows);

}  // namespace vision
