#include "matte/screentext/reader.h"

#include "platform/vision/ocr.h"

namespace TextReader {

std::vector<vision::TextLine> read(const cv::Mat& luma, int orientation) {
    return vision::engine().text(luma, orientation, false);
}

std::vector<LineRead> recogniseUpright(const cv::Mat& uprightGrey, cv::Range rows) {
    std::vector<LineRead> reads;
    for (vision::LineCrop& crop : vision::findText(uprightGrey, false, rows))
        reads.push_back([crop = std::move(crop)] { return vision::readLine(crop, false); });
    return reads;
}

}  // namespace TextReader
