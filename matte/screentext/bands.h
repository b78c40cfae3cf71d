#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

namespace TextReader {

// A line of the last read frame that the new frame still shows, unchanged or
// moved down by `offset` pixels (up when negative).
struct CarriedLine {
    size_t index;  // into the last frame's lines
    int offset;
};

// How to read a new frame given the last one read: the lines carried over,
// and the full-width bands of rows (ascending, disjoint) that must be
// recognised. Everything outside the carried lines and the bands matches the
// last frame's background, in place or shifted. A band's rows may hold carried
// lines in columns apart from what changed: a line found there at a carried
// line's place is that line.
struct ReadPlan {
    std::vector<CarriedLine> carried;
    // Lines cut now, carried unread rather than found again: an unread line
    // unchanged in place, and a line (read or not) that the shift pushes
    // further over the top or bottom edge, what still shows of it unchanged.
    // Indices into the line boxes, then the unread boxes (from the number of
    // line boxes on).
    std::vector<CarriedLine> carriedCut;
    std::vector<cv::Range> bands;
};

// Difference of 3 × 3 pixel means that video compression alone does not make.
inline constexpr int pixelTolerance = 32;
// Pixels around a line box that belong to the line (anti-aliasing, the
// recogniser's tight boxes).
inline constexpr int lineMargin = 3;
// Rows of background a band takes in on either side when it can.
inline constexpr int bandPadding = 12;

// The line box with its margin on every side, not clipped to the picture.
inline cv::Rect withLineMargin(const cv::Rect& line) {
    return line - cv::Point(lineMargin, lineMargin) + cv::Size(2 * lineMargin, 2 * lineMargin);
}

// The part of a picture of this size whose smoothed() means can be compared:
// all but the first and last rows, whose means take in reflected rows.
inline cv::Rect comparableRows(cv::Size picture) { return cv::Rect(0, 1, picture.width, picture.height - 2); }

// A picture as plans compare it: its 3 × 3 pixel means. Video compression's
// noise around sharp text edges (up to ±60 in an I-frame) mostly cancels out,
// while a changed stroke still moves it by a third of its contrast.
cv::Mat smoothed(const cv::Mat& picture);

// Whether the box of `last` shows in `frame` moved down by `offset` rows
// (up when negative), every pixel within the tolerance; both smoothed() forms
// of same-sized pictures, the box inside both, moved or not.
bool matchesMoved(const cv::Mat& last, const cv::Mat& frame, const cv::Rect& box, int offset);

// `last` and `frame` are the smoothed() forms of same-sized CV_8UC1 pictures
// (a screen's is made once, when it is read, and kept for the next look's
// plan), `lineBoxes` the pixel boxes (top-left origin) of the lines read in
// `last`, `unreadBoxes` those of the lines left unread there (cut by an
// edge): never carried, never taken for background, so that a band finds them
// again. `shift` is the vertical content shift from `last` to `frame` (0 for
// none).
ReadPlan planRead(const cv::Mat& last, const std::vector<cv::Rect>& lineBoxes, const std::vector<cv::Rect>& unreadBoxes,
                  const cv::Mat& frame, int shift);

}  // namespace TextReader
