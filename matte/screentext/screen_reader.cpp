/*
 * Reads successive frames by working out what changed and recognising only that. start calls plan,
 * which picks the closest remembered screen, takes over the lines that still show and passes the
 * remaining rows to findNew, which posts new reads to the workers. PendingRead::lines waits for
 * the futures of those reads, so later frames can be planned meanwhile. A plan that succeeds
 * remembers its frame and lines for the next ones, so frames must come in order and their pixels
 * must not be written again.
 */
#include "matte/screentext/screen_reader.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "matte/screentext/bands.h"
#include "platform/vision/text_edit.h"

namespace TextReader {

namespace {

// Above this share of the frame, recognising bands costs as much as the whole.
constexpr double wholeShare = 0.6;
// Screens remembered: the last read and those of a few windows switched between.
constexpr size_t rememberedScreens = 4;
// Screens are compared on a coarse sample: 1 pixel in sampleStep² per direction.
constexpr int sampleStep = 4;

double topOf(const vision::TextLine& line) { return 1 - line.box.maxY(); }

double area(const vision::Rect& r) { return r.width * r.height; }

// Two lines at one place: their boxes share most of the smaller one.
bool samePlace(const vision::Rect& a, const vision::Rect& b) {
    // The smaller box is the measure, so a small box inside a large one is at its place. Two boxes
    // of 0.4 by 0.02, one 0.005 higher, share 0.006, more than half of 0.008.
    const double width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
    return width > 0 && height > 0 && width * height > 0.5 * std::min(area(a), area(b));
}

// The first of the lines at each place, in their order.
std::vector<vision::TextLine> onePerPlace(std::vector<vision::TextLine> lines) {
    std::vector<vision::TextLine> kept;
    for (vision::TextLine& line : lines)
        if (std::none_of(kept.begin(), kept.end(), [&](const auto& k) { return samePlace(k.box, line.box); }))
            kept.push_back(std::move(line));
    return kept;
}

// Boxes of one line found in two frames: compression may move an edge of
// the ink by a pixel or two.
bool samePixels(const cv::Rect& a, const cv::Rect& b) {
    return std::abs(a.x - b.x) <= lineMargin && std::abs(a.y - b.y) <= lineMargin &&
           std::abs(a.br().x - b.br().x) <= lineMargin && std::abs(a.br().y - b.br().y) <= lineMargin;
}

cv::Mat sampled(const cv::Mat& frame) {
    cv::Mat small;
    cv::resize(frame, small, cv::Size(), 1.0 / sampleStep, 1.0 / sampleStep, cv::INTER_NEAREST);
    return small;
}

}  // namespace

std::vector<vision::TextLine> PendingRead::lines() const {
    if (failure_) std::rethrow_exception(failure_);
    std::vector<vision::TextLine> lines;
    for (const Line& line : lines_) {
        if (!line.read.valid()) continue;
        // Boxes are shares of the frame they were read in, and closest accepts only screens of
        // equal size, so one height fits all. 54 rows of 1080 make 0.05; without the cast, integer
        // division would give 0.
        for (const vision::TextLine& read : line.read.get()) lines.push_back(vision::movedBy(read, 0, double(line.offset) / height_));
    }
    // Top edge first, whichever part of the frame a line was read in.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const vision::TextLine& a, const vision::TextLine& b) { return topOf(a) < topOf(b); });
    // As the lines are sorted by now, the uppermost of those at one place is kept.
    return onePerPlace(std::move(lines));
}

ScreenReader::ScreenReader(Recogniser recognise, int threads, LookStart lookStarts, std::function<void()> threadStart)
    : recognise_(std::move(recognise)), lookStarts_(std::move(lookStarts)), workers_(threads, std::move(threadStart)) {}

// A lone remembered screen of the right size is taken uncompared, however different; plan can
// still fall back to a full read. Only a smaller count replaces the best, so a tie goes to the
// most recent screen.
std::optional<size_t> ScreenReader::closest(const cv::Mat& frame) const {
    std::optional<size_t> best;
    int fewest = 0;
    const cv::Mat mine = recent_.size() > 1 ? sampled(frame) : cv::Mat();
    for (size_t i = 0; i < recent_.size(); ++i) {
        if (recent_[i].frame.size() != frame.size()) continue;
        if (recent_.size() == 1) return i;
        cv::Mat difference;
        cv::absdiff(sampled(recent_[i].frame), mine, difference);
        const int differing = cv::countNonZero(difference > pixelTolerance);
        if (!best || differing < fewest) best = i, fewest = differing;
    }
    return best;
}

void ScreenReader::remember(Screen screen, std::optional<size_t> movedOn) {
    // The index counts positions from before the insertion, so the erase has to come first.
    if (movedOn) recent_.erase(recent_.begin() + long(*movedOn));
    recent_.insert(recent_.begin(), std::move(screen));
    if (recent_.size() > rememberedScreens) recent_.pop_back();
}

PendingRead ScreenReader::plan(const cv::Mat& frame) {
    if (lookStarts_) lookStarts_(looks_);
    ++looks_;
    ShiftView view = shiftView(frame);
    PendingRead pending;
    pending.height_ = frame.rows;
    std::vector<cv::Range> parts{cv::Range(0, frame.rows)};
    const std::optional<size_t> closestScreen = closest(frame);
    std::optional<size_t> movedOn;
    std::vector<Earlier> earlier;
    cv::Mat earlierSmooth;
    if (closestScreen) {
        const Screen& before = recent_[*closestScreen];
        std::vector<cv::Rect> read, unread;
        std::vector<size_t> readIndex, unreadIndex;
        for (size_t i = 0; i < before.lines.size(); ++i) {
            if (!before.lines[i].read.valid()) {
                unread.push_back(before.lines[i].box);
                unreadIndex.push_back(i);
                continue;
            }
            read.push_back(before.lines[i].box);
            readIndex.push_back(i);
        }
        const int shift = contentShift(before.frame, before.view, frame, view);
        const ReadPlan plan = planRead(before.view.smooth, read, unread, view.smooth, shift);
        int bandRows = 0;
        for (const cv::Range& band : plan.bands) bandRows += band.size();
        // Of 1080 rows, bands of 600 are read alone, while 700 exceed the limit of 648 and the
        // whole frame is read. Then nothing is carried and movedOn stays empty, so remember does
        // not replace the old screen.
        if (bandRows <= wholeShare * frame.rows) {
            for (const CarriedLine& carried : plan.carried) {
                // The copy shares the future, so the line is not read twice. Offsets add up across
                // frames: moves of -40 and then -30 rows leave -70 from the frame it was read in.
                PendingRead::Line line = before.lines[readIndex[carried.index]];
                line.box.y += carried.offset;
                line.offset += carried.offset;
                pending.lines_.push_back(std::move(line));
            }
            for (const CarriedLine& carried : plan.carriedCut) {
                const size_t index = carried.index < read.size() ? readIndex[carried.index]
                                                                  : unreadIndex[carried.index - read.size()];
                // In 1080 rows, a box from 1060 to 1080 moved down by 10 is clipped to 1070 to
                // 1080; moved by 30, it is outside and dropped.
                const cv::Rect box = (before.lines[index].box + cv::Point(0, carried.offset)) & cv::Rect(0, 0, frame.cols, frame.rows);
                if (!box.empty()) pending.lines_.push_back({box, {}, 0});
            }
            parts = plan.bands;
            movedOn = closestScreen;
            earlierSmooth = before.view.smooth;
            for (size_t i : readIndex)
                for (int moved : {0, shift}) {
                    PendingRead::Line line = before.lines[i];
                    line.box.y += moved;
                    line.offset += moved;
                    earlier.push_back({std::move(line), moved});
                    // Without a shift both places are the same, so one entry is enough.
                    if (shift == 0) break;
                }
        }
    }
    const bool whole = parts.size() == 1 && parts[0].size() == frame.rows;
    ++(whole ? counts_.wholeReads : counts_.partialReads);
    if (!whole) counts_.bands += int(parts.size());
    for (const cv::Range& part : parts) counts_.rowsRecognised += part.size();

    // findNew uses view.smooth, so it runs before view is moved away. If it throws, this screen is
    // not remembered and the next frame is planned against the older ones.
    findNew(frame, parts, pending, earlier, view.smooth, earlierSmooth);
    remember(Screen{frame, std::move(view), pending.lines_}, movedOn);
    return pending;
}

void ScreenReader::findNew(const cv::Mat& frame, const std::vector<cv::Range>& parts, PendingRead& pending,
                           const std::vector<Earlier>& earlier, const cv::Mat& smooth, const cv::Mat& before) {
    const cv::Rect inside = comparableRows(frame.size());
    // The earlier line that shows unchanged where the line is found: its
    // box, and its pixels with a margin as far as both frames show them.
    const auto unchanged = [&](const cv::Rect& box) -> const PendingRead::Line* {
        for (const Earlier& e : earlier) {
            if (e.line.box != box) continue;
            // The shifted rectangle limits the comparison to rows the earlier screen could show
            // too. After a full read earlier is empty, so the loop never touches before, which is
            // empty as well.
            const cv::Rect compared = withLineMargin(box) & inside & (inside + cv::Point(0, e.shift));
            if (matchesMoved(before, smooth, compared - cv::Point(0, e.shift), e.shift)) return &e.line;
        }
        return nullptr;
    };
    // A line beside what changed, found again, is the carried one; a line
    // found anew replaces the carried lines it overlaps.
    const size_t carried = pending.lines_.size();
    std::vector<char> replaced(carried, 0);
    for (const cv::Range& part : parts) {
        for (FoundLine& found : recognise_(frame, part)) {
            bool again = false;
            for (size_t i = 0; i < carried; ++i) again |= samePixels(pending.lines_[i].box, found.box);
            // The carried line keeps its read, and the found one's is dropped uncalled; readOfTwin
            // copes with that for lines waiting on it.
            if (again) continue;
            for (size_t i = 0; i < carried; ++i) replaced[i] |= !(pending.lines_[i].box & found.box).empty();
            PendingRead::Line line{found.box, {}, 0};
            if (found.read) {
                if (const PendingRead::Line* same = unchanged(found.box)) {
                    pending.lines_.push_back(*same);
                    continue;
                }
                // The read goes before its result is given: what it holds (the
                // frame's pixels above all) must not live on with the carried line.
                auto result = std::make_shared<std::promise<std::vector<vision::TextLine>>>();
                line.read = result->get_future().share();
                workers_.post([read = std::move(found.read), result]() mutable {
                    try {
                        // exchange empties read, and the function it returns is destroyed at the
                        // end of this statement, before set_value wakes those who wait.
                        std::vector<vision::TextLine> lines = std::exchange(read, nullptr)();
                        result->set_value(std::move(lines));
                    } catch (...) {
                        result->set_exception(std::current_exception());
                    }
                });
            }
            pending.lines_.push_back(std::move(line));
        }
    }
    // Going from the back, erasing entry 3 leaves a marked entry 1 at its index.
    for (size_t i = carried; i-- > 0;)
        if (replaced[i]) pending.lines_.erase(pending.lines_.begin() + long(i));
}

PendingRead ScreenReader::start(cv::Mat frame) {
    try {
        return plan(frame);
    } catch (...) {
        PendingRead failed;
        failed.failure_ = std::current_exception();
        return failed;
    }
}

// Without the clone, a caller refilling its buffer would change the remembered screen that the
// next frame is compared with.
std::vector<vision::TextLine> ScreenReader::read(const cv::Mat& frame) { return start(frame.clone()).lines(); }

}  // namespace TextReader
