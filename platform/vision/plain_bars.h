#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/vision/engine.h"

// Among digits the recogniser reads a capital I as a one (`V:3, I:18` reads
// `V:3, 1:18`). In proportional screen fonts a one has a flag and mostly a
// foot, while a capital I is a plain bar as high as the capitals and digits
// beside it; an l is a bar that rises above them. Monospace fonts give all
// three serifs, so their glyphs are never plain bars.
namespace vision {

// Rewrites each `1` of the line whose ink in `crop` (the line's image, dark
// text on white) is a plain bar, solid and at least three times as high as
// wide, standing on the baseline of the line's other capitals and digits:
// `I` when it rises no higher than they do, `l` when it rises above them by
// more than a tenth of their height. `boxes` are the glyphs' boxes in the
// crop's pixels, one for each of line.glyphs, in order. A one with no capital
// or digit to measure it against is left as read.
void readPlainBarsAsLetters(TextLine& line, const std::vector<cv::Rect>& boxes, const cv::Mat& crop);

}  // namespace vision
