#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "matte/screentext/workers.h"
#include "platform/vision/engine.h"

namespace TextReader {

// Reads one line found in a picture: what recognising the whole picture gives
// for it, rectangles normalised to the picture.
using LineRead = std::function<std::vector<vision::TextLine>()>;

// Finds the lines of an upright grey picture whose middle lies within the
// rows. Finders and reads are called from `threads` threads at once.
using Recogniser = std::function<std::vector<LineRead>(const cv::Mat& uprightGrey, cv::Range rows)>;

// Reads the text of successive frames of one screen recording without redoing
// what it has just read. Against the last frame it read, each part of a new
// frame is either unchanged, the same content shifted vertically (a scroll), or
// new. Lines whose pixels are unchanged or shifted (checked pixel by pixel,
// within the tolerance of video compression) are carried over with their boxes
// moved; only the lines in full-width bands around what is new are
// recognised, and they join the carried ones in top-to-bottom order. With
// several threads, the bands are searched for lines at once, then the lines
// found are read at once. A few recently read screens are remembered, so
// switching back to a window reads from memory what is still the same; a
// new frame is planned against whichever remembered screen it is closest to.
// Never are two lines reported at one place.
class ScreenReader {
public:
    struct Counts {
        int wholeReads = 0;      // frames recognised in full
        int partialReads = 0;    // frames read band by band
        int bands = 0;           // bands recognised
        long long rowsRecognised = 0;
    };

    ScreenReader(Recogniser recognise, int threads);

    // The lines of the frame (upright, CV_8UC1), as a full recognition of it
    // gives them, top edge first.
    std::vector<vision::TextLine> read(const cv::Mat& frame);

    const Counts& counts() const { return counts_; }

private:
    struct Screen {
        cv::Mat frame;
        std::vector<vision::TextLine> lines;
    };

    // Index of the remembered screen the frame differs least from; none when
    // no remembered screen has its size.
    std::optional<size_t> closest(const cv::Mat& frame) const;
    // Puts the frame first; the screen it was read against, when it has only
    // moved on from it, goes: one slot per window switched between.
    void remember(const cv::Mat& frame, std::vector<vision::TextLine> lines, std::optional<size_t> movedOn);

    Recogniser recognise_;
    Workers workers_;
    std::vector<Screen> recent_;  // most recently read first
    Counts counts_;
};

}  // namespace TextReader
