#pragma once

#include <opencv2/core/mat.hpp>

namespace TextReader {

// What the shift search (and the read plan) needs of a frame. Made once, when
// the frame is read, and kept with it for the next look's search against it.
struct ShiftView {
    cv::Mat smooth;      // smoothed(frame): pixels as plans and shift searches compare them
    cv::Mat signatures;  // CV_8UC1, each row's means over narrow column bands
    cv::Mat sampled;     // one row in a few, 3 × 3 means: where columns changed
};

// The view of a CV_8UC1 frame.
ShiftView shiftView(const cv::Mat& frame);

// The vertical shift, in pixels, that lines up most rows of content of the
// earlier grey frame with the later one (later row y shows earlier row
// y − shift); 0 when no shift fits enough rows. Rows are
// compared over the columns that changed, so a pane scrolled beside a fixed
// sidebar shows its shift. Same-sized CV_8UC1 frames, each with its view.
int contentShift(const cv::Mat& earlier, const ShiftView& earlierView, const cv::Mat& later,
                 const ShiftView& laterView);

}  // namespace TextReader
