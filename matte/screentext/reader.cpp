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

void GlyphRecogniser::startLook(int look) {
    look_ = look;
    thisLook_.clear();
}

void GlyphRecogniser::learnUpTo(int look) {
    bool taught = false;
    while (!lessons_.empty() && lessons_.front().look <= look) {
        std::optional<Taught> lesson;
        try {
            lesson = lessons_.front().taught.get();
        } catch (const std::future_error&) {
            // The screen reader dropped the line unread: it was found again
            // where a carried line is.
        }
        if (lesson) {
            memory_.learn(lesson->ink, lesson->read);
            lines_.keep(lesson->picture, lesson->ink.box, std::move(lesson->read));
            taught = true;
        }
        lessons_.pop_front();
    }
    // Reads still running keep the memories they were handed.
    if (taught) {
        known_ = std::make_shared<const vision::GlyphMemory>(memory_);
        knownLines_ = std::make_shared<const LineMemory>(lines_);
    }
}

std::vector<FoundLine> GlyphRecogniser::operator()(const cv::Mat& uprightGrey, cv::Range rows) {
    const std::vector<vision::ScreenLine> lines = vision::screenLines(uprightGrey, rows);
    // Waited for only now, so that the earlier reads go on while this look's
    // shift is searched and its lines found.
    learnUpTo(look_ - 2);
    std::vector<FoundLine> found;
    for (const vision::ScreenLine& line : lines) {
        if (line.cut) {
            found.push_back({line.box, {}});
            continue;
        }
        const LinePixels pixels = linePixels(uprightGrey, line.box);
        // The lines found before it in this look with its pixels, first found first.
        std::vector<Found> twins;
        for (const Found& earlier : thisLook_)
            if (samePixels(pixels, earlier.pixels)) twins.push_back(earlier);
        auto result = std::make_shared<std::promise<std::vector<vision::TextLine>>>();
        thisLook_.push_back({pixels, result->get_future().share()});
        auto teaching = std::make_shared<std::promise<std::optional<Taught>>>();
        lessons_.push_back({look_, teaching->get_future().share()});
        found.push_back({line.box, [picture = uprightGrey, line, pixels, twins = std::move(twins), known = known_,
                                    knownLines = knownLines_, teaching, result, remembered = remembered_,
                                    readAgain = readAgain_] {
                             std::optional<Taught> lesson;
                             std::vector<vision::TextLine> read;
                             try {
                                 const vision::ScreenInk ink = vision::screenInkOf(picture, line);
                                 if (std::optional<std::vector<vision::TextLine>> same = readOfTwin(twins, pixels)) {
                                     read = std::move(*same);
                                     ++*readAgain;
                                 } else if (std::optional<vision::TextLine> fromMemory = known->read(ink)) {
                                     read.push_back(std::move(*fromMemory));
                                     ++*remembered;
                                 } else if (std::optional<vision::TextLine> again = knownLines->read(picture, line.box)) {
                                     read.push_back(std::move(*again));
                                     ++*readAgain;
                                 } else {
                                     read = vision::readScreenLine(picture, line);
                                     if (read.size() == 1) lesson = Taught{ink, read.front(), picture};
                                 }
                                 // Lines remembered from before the glyph was known well take its case too.
                                 if (read.size() == 1) known->settleCase(ink, read.front());
                                 if (lesson) lesson->read = read.front();
                             } catch (...) {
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
