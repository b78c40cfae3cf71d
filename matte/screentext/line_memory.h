#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/vision/engine.h"

namespace TextReader {

// A line's pixels as lines are compared: its ink box with the margin around
// it that the picture shows.
struct LinePixels {
    cv::Mat pixels;  // the ink box with a margin, as far as the picture shows it
    cv::Rect box;    // the ink box in the picture
    cv::Rect shown;  // the part of the margin box in `pixels`, from the ink box's top left
    cv::Size picture;
};

// The pixels of the line whose ink box is `box` in the upright grey picture:
// a view of the picture's pixels, not a copy.
LinePixels linePixels(const cv::Mat& uprightGrey, const cv::Rect& box);

// Whether two lines show the same pixels: ink boxes of the same size in
// pictures of the same size, and every pixel and every 3 × 3 mean of the ink
// box and of the margin that both show within what video compression changes.
bool samePixels(const LinePixels& a, const LinePixels& b);

// What the line `from` read as, its boxes moved to the place of the line `to`.
vision::TextLine movedTo(vision::TextLine read, const LinePixels& from, const LinePixels& to);
std::vector<vision::TextLine> movedTo(const std::vector<vision::TextLine>& read, const LinePixels& from,
                                      const LinePixels& to);

// Lines the recogniser has read, kept with their pixels, so that a line found
// again with the same pixels (a column repeated down a listing, a line found
// anew near an edge after it was read whole) reads as it read then, at its
// new place, instead of being recognised again. A const memory can be read
// from any number of threads at once; keep() from one thread at a time.
class LineMemory {
public:
    // Keeps what a line read as: the line whose ink box is `box` in the
    // upright grey picture. Copies the pixels it needs; forgets the oldest
    // line beyond a few hundred.
    void keep(const cv::Mat& uprightGrey, const cv::Rect& box, vision::TextLine read);

    // What a kept line with the same pixels (samePixels) as the line whose
    // ink box is `box` in the picture read as, its boxes moved to this line's
    // place; none when no kept line has them.
    std::optional<vision::TextLine> read(const cv::Mat& uprightGrey, const cv::Rect& box) const;

    size_t size() const { return kept_.size(); }

private:
    struct Kept {
        LinePixels line;  // its pixels copied
        vision::TextLine read;
    };
    // Newest first; shared, so that copying the memory for the reads copies no line.
    std::deque<std::shared_ptr<const Kept>> kept_;
};

}  // namespace TextReader
