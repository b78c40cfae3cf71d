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
                             return vision::readLine(vision::screenLineCrop(picture, line), false);
                         }});
    }
    return found;
}

}  // namespace TextReader
