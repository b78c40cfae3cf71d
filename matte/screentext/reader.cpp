#include "matte/screentext/reader.h"

namespace TextReader {

std::vector<vision::TextLine> read(const cv::Mat& luma, int orientation) {
    return vision::engine().text(luma, orientation, false);
}

std::vector<vision::TextLine> recogniseUpright(const cv::Mat& uprightGrey) { return read(uprightGrey, 1); }

}  // namespace TextReader
