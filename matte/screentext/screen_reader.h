#pragma once

#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "matte/screentext/shift.h"
#include "matte/screentext/workers.h"
#include "platform/vision/engine.h"

namespace TextReader {

// Reads one line found in a picture: what recognising the whole picture gives
// for it, rectangles normalised to the picture.
using LineRead = std::function<std::vector<vision::TextLine>()>;

// A line found in a picture from its pixels.
struct FoundLine {
    cv::Rect box;   // the line's ink, pixels from the top left
    // Empty for a line cut by an edge: it is read once it shows whole. A line
    // whose ink reaches the frame's top or bottom edge is cut.
    LineRead read;
};

// Finds the lines of an upright grey picture whose middle lies within the
// rows, top edge first. Called on the thread that starts a frame's reading;
// the reads it returns run later on the reader's threads, several at once.
using Recogniser = std::function<std::vector<FoundLine>(const cv::Mat& uprightGrey, cv::Range rows)>;

// Told on the planning thread, before a frame's lines are found, the frame's
// number among those started (0, 1, ...).
using LookStart = std::function<void(int look)>;

// The lines of one frame while some may still be being read.
class PendingRead {
public:
    // Waits for the reads; the lines as a full recognition of the frame gives
    // them, top edge first, never two at one place. Rethrows the failure of
    // finding or reading them.
    std::vector<vision::TextLine> lines() const;

private:
    friend class ScreenReader;
    struct Line {
        cv::Rect box;  // ink in this frame
        std::shared_future<std::vector<vision::TextLine>> read;  // none: cut, not read
        int offset = 0;  // rows moved down since the frame it was read in
    };
    std::vector<Line> lines_;  // carried ones first, then those found anew
    int height_ = 0;
    std::exception_ptr failure_;
};

// Reads the text of successive frames of one screen recording without redoing
// what it has just read. Against the last frame it read, each part of a new
// frame is either unchanged, the same content shifted vertically (a scroll), or
// new. Lines whose pixels are unchanged or shifted (checked pixel by pixel,
// within the tolerance of video compression) are carried over with their boxes
// moved; only the lines in full-width bands around what is new are recognised
// (a line found there with the box and pixels it had, in place or shifted,
// keeps its read), and they join the carried ones in top-to-bottom order. A
// line cut by an edge is remembered as unread, never taken for background, and
// found again until it shows whole; while it stays in place, or a scroll
// pushes it further over the frame's edge, it is carried unread instead, and
// so is a read line that a scroll pushes onto or over the edge. A few recently
// read screens are remembered, so switching back to a window reads from memory
// what is still the same; a new frame is planned against whichever remembered
// screen it is closest to.
//
// Planning depends on the pixels and the lines found, never on what the lines
// read, so a frame's reading is planned while earlier frames' lines are still
// being read, and the result is the same whatever the number of threads.
class ScreenReader {
public:
    struct Counts {
        int wholeReads = 0;      // frames recognised in full
        int partialReads = 0;    // frames read band by band
        int bands = 0;           // bands recognised
        long long rowsRecognised = 0;
    };

    // `threads` read lines, each after running `threadStart` (Workers);
    // frames are planned on the caller's thread.
    ScreenReader(Recogniser recognise, int threads, LookStart lookStarts = {}, std::function<void()> threadStart = {});

    // Plans the frame's reading (upright, CV_8UC1) and hands its new lines to
    // the threads. The frame's pixels are kept, not copied: the reads and the
    // next frames' plans use them after this returns, so the caller never
    // writes them again. Frames in their order, from one thread at a time; a
    // failure is kept in the result.
    PendingRead start(cv::Mat frame);

    // start() on a copy of the frame, then its lines: for pixels the caller reuses.
    std::vector<vision::TextLine> read(const cv::Mat& frame);

    const Counts& counts() const { return counts_; }

private:
    struct Screen {
        cv::Mat frame;
        ShiftView view;  // shiftView(frame), for the plans and shift searches against it
        std::vector<PendingRead::Line> lines;
    };

    // Index of the remembered screen the frame differs least from; none when
    // no remembered screen has its size.
    std::optional<size_t> closest(const cv::Mat& frame) const;
    PendingRead plan(const cv::Mat& frame);  // keeps the frame's pixels
    // A line of the screen a frame is planned against, as the frame may show it.
    struct Earlier {
        PendingRead::Line line;  // moved to where the frame would show it
        int shift;               // rows it moved down
    };
    // Finds the lines in the parts of the frame after the carried ones in
    // `pending`, and hands their reads to the threads. A line found where an
    // earlier one would show, with the same box and pixels, is that line,
    // read once: `smooth` is the frame's smoothed form, `before` the earlier
    // screen's.
    void findNew(const cv::Mat& frame, const std::vector<cv::Range>& parts, PendingRead& pending,
                 const std::vector<Earlier>& earlier, const cv::Mat& smooth, const cv::Mat& before);
    // Puts the screen (its pictures kept, not copied) first; the screen it was read
    // against, when it has only moved on from it, goes: one slot per window
    // switched between.
    void remember(Screen screen, std::optional<size_t> movedOn);

    Recogniser recognise_;
    LookStart lookStarts_;
    int looks_ = 0;
    std::vector<Screen> recent_;  // most recently read first
    Counts counts_;
    Workers workers_;  // last: its threads end before the rest goes
};

}  // namespace TextReader
