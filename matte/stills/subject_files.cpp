/*
 * Writes a frame and its instance mask as picture files, turning a writer's Failure into one that
 * says which of the two was lost.
 */
#include "matte/stills/subject_files.h"

#include "platform/media/pictures.h"
#include "platform/system/failure.h"

namespace Matte {

void writeJPEG(const cv::Mat& picture, const std::string& path) {
    try {
        media::writeJpeg(picture, path);
    } catch (const Failure&) {
        throw Failure("couldn't write the frame", "matte", 7);
    }
}

bool writeLabels(const cv::Mat& instanceMask, const std::string& path) {
    if (instanceMask.empty() || instanceMask.type() != CV_8UC1) return false;
    try {
        // The step goes along because a mask's rows may be longer in memory than its columns.
        media::writeGreyPng(instanceMask.data, instanceMask.cols, instanceMask.rows, instanceMask.step, path);
    } catch (const Failure&) {
        throw Failure("couldn't write the subjects", "matte", 8);
    }
    return true;
}

}  // namespace Matte
