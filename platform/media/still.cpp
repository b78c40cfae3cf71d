#include "platform/media/still.h"

#include "platform/media/orientation.h"

namespace media {

cv::Mat stillPicture(Converter& converter, const AVFrame& frame, int orientation, Size bounds) {
    // Scaling comes first, in the stored orientation, so only the small picture is turned.
    bool quarterTurn = orientation >= 5 && orientation <= 8;
    Size upright = quarterTurn ? Size{frame.height, frame.width} : Size{frame.width, frame.height};
    Size fit = fitted(upright, bounds);
    cv::Mat stored;
    converter.toBgr(frame, quarterTurn ? fit.height : fit.width, quarterTurn ? fit.width : fit.height, stored);
    return oriented(stored, orientation);
}

}  // namespace media
