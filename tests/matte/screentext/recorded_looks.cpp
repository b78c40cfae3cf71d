/*
 * Replays a recording through the text mode's own rules for looking and reading, and collects the
 * frames those rules choose to read.
 */
#include "tests/matte/screentext/recorded_looks.h"

#include <optional>

#include "matte/screentext/looks.h"
#include "platform/media/asset.h"
#include "platform/media/frame_reader.h"

std::vector<RecordedLook> recordedLooks(const std::string& path) {
    media::Asset asset(path);
    media::FrameReader frames(asset, media::PixelFormat::luma);
    TextReader::Looks looks;
    std::vector<RecordedLook> taken;
    while (std::optional<double> time = frames.next()) {
        if (!TextReader::isDue(*time, looks.nextLook)) continue;
        const cv::Mat& luma = frames.pixels().luma;
        // lookAt updates looks on every due frame, read or not, so it must not be skipped for any.
        if (TextReader::lookAt(looks, luma, *time)) taken.push_back({*time, luma.clone()});
    }
    return taken;
}
