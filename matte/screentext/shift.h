#pragma once

#include <opencv2/core/mat.hpp>

namespace TextReader {

// The vertical shift, in pixels, that lines up most rows of content of the
// earlier grey frame with the later one (later row y shows earlier row
// y − shift); 0 when no shift fits enough rows. Rows are
// compared over the columns that changed, so a pane scrolled beside a fixed
// sidebar shows its shift. Same-sized CV_8UC1 frames.
int contentShift(const cv::Mat& earlier, const cv::Mat& later);

}  // namespace TextReader
