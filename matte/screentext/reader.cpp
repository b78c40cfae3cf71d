/*
 * Finds the text lines of a grey picture and reads them, reusing the read of a line with the same
 * pixels. read does this at once for one frame, while recogniseUpright and GlyphRecogniser only
 * find the lines and hand out closures that read them later. GlyphRecogniser links its closures
 * through futures: a line waits for earlier ones with its pixels, and a freshly recognised line
 * becomes a lesson for the memories of later looks. startLook has to come before the calls for a
 * look, since it moves the previous look's lines aside.
 */
#include "matte/screentext/reader.h"

#include <algorithm>
#include <utility>

#include "platform/media/orientation.h"
#include "platform/vision/ocr.h"
#include "platform/vision/screen_lines.h"

namespace TextReader {

std::vector<vision::TextLine> read(const cv::Mat& luma, int orientation) {
    const cv::Mat upright = media::oriented(luma, orientation);
    std::vector<vision::TextLine> lines;
    std::vector<std::pair<LinePixels, std::vector<vision::TextLine>>> recognised;
    for (const FoundLine& line : recogniseUpright(upright, cv::Range(0, upright.rows))) {
        if (!line.read) continue;
        const LinePixels pixels = linePixels(upright, line.box);
        // For lines A, B, A the second A finds the first one's entry, so the recogniser runs
        // twice. The stored boxes belong to the first place, hence the move.
        const auto twin = std::find_if(recognised.begin(), recognised.end(),
                                       [&](const auto& earlier) { return samePixels(pixels, earlier.first); });
        if (twin == recognised.end()) {
            recognised.emplace_back(pixels, line.read());
            lines.insert(lines.end(), recognised.back().second.begin(), recognised.back().second.end());
            continue;
        }
        const std::vector<vision::TextLine> moved = movedTo(twin->second, twin->first, pixels);
        lines.insert(lines.end(), moved.begin(), moved.end());
    }
    return lines;
}

std::vector<FoundLine> recogniseUpright(const cv::Mat& uprightGrey, cv::Range rows) {
    std::vector<FoundLine> found;
    for (const vision::ScreenLine& line : vision::screenLines(uprightGrey, rows)) {
        if (line.cut) {
            found.push_back({line.box, {}});
            continue;
        }
        // The crop is made where the line is read, off the planning thread.
        found.push_back({line.box, [picture = uprightGrey, line] {
                             return vision::readScreenLine(picture, line);
                         }});
    }
    return found;
}

namespace {

// A read less sure than this is near a tie between readings: the same pixels
// with other compression noise may well read otherwise.
constexpr float sureRead = 0.5f;

bool sure(const std::vector<vision::TextLine>& read) {
    return std::all_of(read.begin(), read.end(),
                       [](const vision::TextLine& line) { return line.confidence >= sureRead; });
}

}  // namespace

// get() blocks until the twin's read ends. A promise destroyed without a value makes it throw
// std::future_error, and the next twin is tried; any other exception of the twin's read passes
// through and fails this line too.
std::optional<std::vector<vision::TextLine>> GlyphRecogniser::readOfTwin(const std::vector<Found>& twins,
                                                                          const LinePixels& mine) {
    for (const Found& twin : twins) {
        try {
            return movedTo(twin.read.get(), twin.pixels, mine);
        } catch (const std::future_error&) {
            // The screen reader dropped it unread.
        }
    }
    return std::nullopt;
}

std::vector<GlyphRecogniser::Found> GlyphRecogniser::twinsOf(const std::vector<Found>& found, const LinePixels& mine) {
    std::vector<Found> twins;
    for (const Found& earlier : found)
        if (samePixels(mine, earlier.pixels)) twins.push_back(earlier);
    return twins;
}

void GlyphRecogniser::startLook(int look) {
    lessons_.startLook(look);
    // Lines from two looks ago stop being twins here. The clear gives the moved-from vector a
    // known, empty state.
    lookBefore_ = std::move(thisLook_);
    thisLook_.clear();
}

// Empty memories, not null pointers, because the reads use both without a check.
GlyphRecogniser::Known GlyphRecogniser::nothingKnown() {
    return {std::make_shared<const vision::GlyphMemory>(), std::make_shared<const LineMemory>()};
}

Lessons<std::optional<GlyphRecogniser::Taught>, GlyphRecogniser::Known>::Learn GlyphRecogniser::learning() {
    // The closure owns the two growing memories and hands out const copies of them. Lessons that
    // teach nothing return the last copy again.
    return [memory = vision::GlyphMemory(), lines = LineMemory(), known = nothingKnown()](
               std::vector<std::optional<Taught>> lessons) mutable {
        bool taught = false;
        for (std::optional<Taught>& lesson : lessons) {
            if (!lesson) continue;
            // learn comes before keep, because keep is given the read by move.
            memory.learn(lesson->ink, lesson->read);
            lines.keep(lesson->picture, lesson->ink.box, std::move(lesson->read));
            taught = true;
        }
        // Reads still running keep the memories they were handed.
        if (taught)
            known = {std::make_shared<const vision::GlyphMemory>(memory), std::make_shared<const LineMemory>(lines)};
        return known;
    };
}

std::vector<FoundLine> GlyphRecogniser::operator()(const cv::Mat& uprightGrey, cv::Range rows) {
    const std::vector<vision::ScreenLine> lines = vision::screenLines(uprightGrey, rows);
    const auto known = lessons_.knowledge();
    std::vector<FoundLine> found;
    for (const vision::ScreenLine& line : lines) {
        if (line.cut) {
            found.push_back({line.box, {}});
            continue;
        }
        const LinePixels pixels = linePixels(uprightGrey, line.box);
        // The lines found before it with its pixels, first found first: in this
        // look, and in the look before, which the memories do not know yet.
        std::vector<Found> twins = twinsOf(thisLook_, pixels), twinsBefore = twinsOf(lookBefore_, pixels);
        auto result = std::make_shared<std::promise<std::vector<vision::TextLine>>>();
        // The line joins the list only after its twins were taken, or it would be its own twin and
        // wait for itself. Of three equal lines A, B, C in one look, B waits for A, and C tries A,
        // then B.
        thisLook_.push_back({pixels, result->get_future().share()});
        auto teaching = lessons_.lesson();
        // After this iteration only the closure and its copies own the result promise, so dropping
        // them uncalled breaks it, which is what readOfTwin catches.
        found.push_back({line.box, [picture = uprightGrey, line, pixels, twins = std::move(twins),
                                    twinsBefore = std::move(twinsBefore), known, teaching, result,
                                    remembered = remembered_, readAgain = readAgain_] {
                             std::optional<Taught> lesson;
                             std::vector<vision::TextLine> read;
                             try {
                                 const vision::ScreenInk ink = vision::screenInkOf(picture, line);
                                 std::optional<std::vector<vision::TextLine>> same = readOfTwin(twins, pixels);
                                 const Known& memories = known.get();
                                 if (same) {
                                     read = std::move(*same);
                                     ++*readAgain;
                                 } else if (std::optional<vision::TextLine> fromMemory = memories.glyphs->read(ink)) {
                                     read.push_back(std::move(*fromMemory));
                                     ++*remembered;
                                 } else if (std::optional<vision::TextLine> again = memories.lines->read(picture, line.box)) {
                                     read.push_back(std::move(*again));
                                     ++*readAgain;
                                 } else if (auto seen = readOfTwin(twinsBefore, pixels); seen && sure(*seen)) {
                                     read = std::move(*seen);
                                     ++*readAgain;
                                 } else {
                                     read = vision::readScreenLine(picture, line);
                                     if (read.size() == 1) lesson = Taught{ink, read.front(), picture};
                                 }
                                 // Lines remembered from before the glyph was known well are settled too.
                                 if (read.size() == 1) memories.glyphs->settle(ink, read.front());
                                 // The lesson was filled before settle ran, so it is brought up to
                                 // date with the settled read.
                                 if (lesson) lesson->read = read.front();
                             } catch (...) {
                                 // The lesson is answered on failure too, as reads of later looks
                                 // wait for it. The exception goes both to the lines waiting for
                                 // this one and to the caller.
                                 teaching->set_value(std::nullopt);
                                 result->set_exception(std::current_exception());
                                 throw;
                             }
                             teaching->set_value(std::move(lesson));
                             result->set_value(read);
                             return read;
                         }});
    }
    return found;
}

}  // namespace TextReader
