#include "matte/screentext/reader.h"

#include "platform/media/orientation.h"
#include "platform/vision/ocr.h"

namespace TextReader {

std::vector<vision::TextLine> read(const cv::Mat& luma, int orientation) {
    const cv::Mat upright = media::oriented(luma, orientation);
    std::vector<vision::TextLine> lines;
    for (const LineRead& line : recogniseUpright(upright, cv::Range(0, upright.rows))) {
        std::vector<vision::TextLine> some = line();
        lines.insert(lines.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    return lines;
}

std::vector<LineRead> recogniseUpright(const cv::Mat& uprightGrey, cv::Range rows) {
    std::vector<LineRead> reads;
    for (vision::LineCrop& crop : vision::findScreenText(uprightGrey, rows))
        reads.push_back([crop = std::move(crop)] { return vision::readLine(crop, false); });
    return reads;
}

}  // namespace TextReader
