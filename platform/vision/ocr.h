#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/vision/engine.h"
#include "platform/vision/screen_lines.h"

// Text recognition on Tesseract's English LSTM model. With language
// correction the English dictionaries steer the reading; without it every line
// is read as it looks. Light-on-dark areas are inverted and small lines read
// enlarged, so screen text reads well. Every function is safe to call from
// several threads at once: each thread has Tesseract readers of its own.
namespace vision {

// A line of text cut out with a margin around its ink, to be read on its own.
struct LineCrop {
    cv::Mat image;       // CV_8UC1 dark text on white, enlarged when the text is small
    cv::Point2d origin;  // of the crop in the picture, pixels from the top left
    cv::Point2d scale{1, 1};  // of the image against the picture, across and down
    cv::Size picture;
};

// The lines of an upright grey screen picture whose ink's middle row lies
// within `rows`, top edge first, found from the pixels alone (no layout pass):
// each crop depends on the line's own pixels and those near it, so it is the
// crop of the same line found in the whole picture. Lines cut by an edge are
// left out.
std::vector<LineCrop> findScreenText(const cv::Mat& uprightGrey, cv::Range rows);

// The crop of one line that screenLines found in the picture.
LineCrop screenLineCrop(const cv::Mat& uprightGrey, const ScreenLine& line);

// What the line's crop reads without language correction, boxes as
// readLine gives them. A doubtful read is read again from the crop with its
// ink made black, and replaced when that read is sure.
std::vector<TextLine> readScreenLine(const cv::Mat& uprightGrey, const ScreenLine& line);

// Makes the calling thread's reader of screen lines now (loading the model
// takes a good part of a second), so that its first readScreenLine does not
// wait for it.
void prepareScreenLineReading();

// What the crop reads, with boxes normalised to the picture (origin at the
// lower left).
std::vector<TextLine> readLine(const LineCrop& line, bool languageCorrection);

// Text lines of an upright picture (CV_8UC1 grey, CV_8UC3 BGR or CV_8UC4
// BGRA) in reading order: each line that page layout finds, read. For scenes,
// where text need not stand in rows on a plain background.
std::vector<TextLine> readText(const cv::Mat& upright, bool languageCorrection);

}  // namespace vision
