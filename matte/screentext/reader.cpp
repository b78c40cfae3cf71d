#include "matte/screentext/reader.h"

#include "platform/media/orientation.h"
#include "platform/vision/ocr.h"
#include "platform/vision/screen_lines.h"

namespace TextReader {

std::vector<vision::TextLine> read(const cv::Mat& luma, int orientation) {
    const cv::Mat upright = media::oriented(luma, orientation);
    std::vector<vision::TextLine> lines;
    for (const FoundLine& line : recogniseUpright(upright, cv::Range(0, upright.rows))) {
        if (!line.read) continue;
        std::vector<vision::TextLine> some = line.read();
        lines.insert(lines.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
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

void GlyphRecogniser::startLook(int look) { look_ = look; }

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
        auto teaching = std::make_shared<std::promise<std::optional<Taught>>>();
        lessons_.push_back({look_, teaching->get_future().share()});
        found.push_back({line.box, [picture = uprightGrey, line, known = known_, knownLines = knownLines_, teaching,
                                    remembered = remembered_, readAgain = readAgain_] {
                             std::optional<Taught> lesson;
                             std::vector<vision::TextLine> read;
                             try {
                                 vision::ScreenInk ink = vision::screenInkOf(picture, line);
                                 if (std::optional<vision::TextLine> fromMemory = known->read(ink)) {
                                     read.push_back(std::move(*fromMemory));
                                     ++*remembered;
                                 } else if (std::optional<vision::TextLine> again = knownLines->read(picture, line.box)) {
                                     read.push_back(std::move(*again));
                                     ++*readAgain;
                                 } else {
                                     read = vision::readScreenLine(picture, line);
                                     if (read.size() == 1) lesson = Taught{std::move(ink), read.front(), picture};
                                 }
                             } catch (...) {
                                 teaching->set_value(std::nullopt);
                                 throw;
                             }
                             teaching->set_value(std::move(lesson));
                             return read;
                         }});
    }
    return found;
}

}  // namespace TextReader
