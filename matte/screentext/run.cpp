#include <functional>

#include "matte/front/lines.h"
#include "matte/front/modes.h"
#include "matte/screentext/look_queue.h"
#include "matte/screentext/looks.h"
#include "matte/screentext/reader.h"
#include "matte/screentext/screen_reader.h"
#include "matte/segmentation/orientation.h"
#include "platform/media/asset.h"
#include "platform/media/frame_reader.h"
#include "platform/media/orientation.h"
#include "platform/system/failure.h"
#include "platform/system/format.h"
#include "platform/system/streams.h"
#include "platform/vision/ocr.h"

namespace TextReader {

namespace {

// Looks decoded ahead of the one being planned, and planned ahead of the one
// being printed: each keeps its frame until its lines are read (1080p luma is
// 2 MB).
constexpr size_t queuedLooks = 8;
// Lines are recognised on both cores of the machines the tool runs on.
constexpr int recognisingThreads = 2;
// Frames are decoded on the thread that looks at them: frame threads would
// cost more processor, and their frames decoded ahead could not be passed
// over once a look shows they come before the next one.
constexpr int decodingThreads = 1;

media::FrameReader startReading(const media::Asset& asset) {
    try {
        return media::FrameReader(asset, media::PixelFormat::luma, std::nullopt, decodingThreads);
    } catch (const Failure& failure) {
        if (*failure.what()) throw;
        throw Failure("couldn't read", "text", 2);
    }
}

}  // namespace

void run(const std::string& input) {
    media::Asset asset(input);
    if (!asset.videoTrack()) throw Failure("no video in the file", "text", 1);
    const double duration = asset.duration();
    const int orientation = Matte::orientation(asset.videoTrack()->transform);
    streams::sayLine("length " + fixed3(duration));

    media::FrameReader frames = startReading(asset);
    GlyphRecogniser glyphs;
    // The recognisers load while the first frames are decoded and planned.
    ScreenReader screen(std::ref(glyphs), recognisingThreads, [&glyphs](int look) { glyphs.startLook(look); },
                        vision::prepareScreenLineReading);
    LookQueue queue(screen, queuedLooks);
    Looks looks;
    // Only due frames are looked at, and the next look only moves later.
    frames.passOver([&looks](double t) { return !isDue(t, looks.nextLook); });
    while (std::optional<double> time = frames.next()) {
        const double t = *time;
        // Frames that are not due are never converted.
        if (!isDue(t, looks.nextLook)) continue;
        const cv::Mat& luma = frames.pixels().luma;
        if (luma.empty()) continue;
        Look look{t, {}, {}};
        // A frame to read is handed over, not copied: it stays until its lines are read.
        if (lookAt(looks, luma, t)) look.frame = media::oriented(frames.takePixels().luma, orientation);
        look.progress = progressDue(looks, t, duration);
        queue.push(std::move(look));
    }
    queue.finish();
    if (frames.status() == media::ReadStatus::failed) {
        if (frames.error().empty()) throw Failure("couldn't read the video", "text", 3);
        throw Failure(frames.error(), "text", 3);
    }
    Matte::progress(1.0);
    streams::sayLine("done -");
}

}  // namespace TextReader
