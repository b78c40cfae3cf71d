#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "matte/screentext/lessons.h"
#include "matte/screentext/line_memory.h"
#include "matte/screentext/screen_reader.h"
#include "platform/vision/engine.h"
#include "platform/vision/glyph_memory.h"

namespace TextReader {

// The text lines of a frame's luma plane as stored, turned upright by the
// orientation and recognised in full, top edge first: every line found, read;
// lines with the same pixels (samePixels) are recognised once.
std::vector<vision::TextLine> read(const cv::Mat& luma, int orientation);

// The lines of an upright grey picture whose middle lies within `rows`, each
// to be read as `read` reads it: literal reading, no language correction. The
// reads keep the picture.
std::vector<FoundLine> recogniseUpright(const cv::Mat& uprightGrey, cv::Range rows);

// Finds lines as recogniseUpright does, and reads a line of a monospace font
// from the glyphs that the recognised lines of earlier looks taught, when
// every cell of it matches one clearly, and a line with the same pixels as
// one recognised before as that one read; any other line is recognised. A
// character of any of these reads becomes the one the glyph memory has
// clearly seen its glyph read as (GlyphMemory::settle). So that what it reads
// does not hang on how far the reading threads have got, look N is read with
// what the looks up to N − 2 taught: a read of look N waits for their reads
// (Lessons), the calls that hand it out never do. A line with the same pixels
// as one found earlier in the same look (a listing's repeated column) waits
// for that line's read and reads as it did; when that line was dropped
// unread, it is read as any other. A line that neither memory reads, with the
// same pixels as one found in the look before (whose lessons the memories do
// not hold yet), reads as that one did when that read was sure. Both calls
// come from the planning thread, look by look; the reads they hand out run on
// any thread, started in the order they were handed out (a read may wait for
// earlier ones).
class GlyphRecogniser {
public:
    void startLook(int look);
    std::vector<FoundLine> operator()(const cv::Mat& uprightGrey, cv::Range rows);
    // Lines read from remembered glyphs so far, by reads that have finished.
    int remembered() const { return *remembered_; }
    // Lines read as a line with the same pixels read before (in an earlier
    // look or in the same one), so far.
    int readAgain() const { return *readAgain_; }

private:
    // What a recognised line can teach; none when it was read from memory or failed.
    struct Taught {
        vision::ScreenInk ink;
        vision::TextLine read;
        cv::Mat picture;  // the line's, until it is learned
    };
    // What the reads of a look may use.
    struct Known {
        std::shared_ptr<const vision::GlyphMemory> glyphs;
        std::shared_ptr<const LineMemory> lines;
    };
    static Known nothingKnown();
    // Learns what the lines recognised teach, into memories of its own.
    static Lessons<std::optional<Taught>, Known>::Learn learning();

    Lessons<std::optional<Taught>, Known> lessons_{nothingKnown(), learning(), 2};
    // The lines found so far in this look and those of the look before, with
    // what each reads as.
    struct Found {
        LinePixels pixels;
        std::shared_future<std::vector<vision::TextLine>> read;
    };
    std::vector<Found> thisLook_, lookBefore_;
    // Those of `found` with the same pixels as `mine`, in their order.
    static std::vector<Found> twinsOf(const std::vector<Found>& found, const LinePixels& mine);
    // What the first of the twins (lines found earlier with the same pixels)
    // not dropped unread reads as, moved to `mine`; none when every one was
    // dropped. Waits for their reads: those handed out earlier.
    static std::optional<std::vector<vision::TextLine>> readOfTwin(const std::vector<Found>& twins,
                                                                   const LinePixels& mine);
    std::shared_ptr<std::atomic<int>> remembered_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> readAgain_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace TextReader
