/*
 * Samples the video at regular moments, records the largest face found at each and writes all
 * records as one JSON array. The array is built in memory and written only after the last moment,
 * first to the replacement's path and then committed.
 */
#include "matte/sampling/faces.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "matte/front/lines.h"
#include "matte/front/modes.h"
#include "matte/video/replacement.h"
#include "platform/media/asset.h"
#include "platform/media/image_generator.h"
#include "platform/system/failure.h"

namespace Matte {

namespace {

constexpr int largestSide = 640;

// Writes the bytes into a new file.
void writeFile(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Failure(std::strerror(errno), "matte", 0);
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            int error = errno;
            close(fd);
            throw Failure(std::strerror(error), "matte", 0);
        }
        done += size_t(n);
    }
    // Some file systems report a failed write only on close.
    if (close(fd) != 0) throw Failure(std::strerror(errno), "matte", 0);
}

}  // namespace

void faces(const std::string& input, const std::string& output, double step) {
    media::Asset asset(input);
    const double duration = asset.duration();
    media::ImageGenerator frames(asset, step * 0.5, step * 0.5, largestSide, largestSide);

    nlohmann::json records = nlohmann::json::array();
    for (double t : faceMoments(duration, step)) {
        std::optional<cv::Mat> picture;
        try {
            picture = frames.imageAt(t);
        } catch (const Failure&) {
            // No picture at this moment: no record, the progress line still follows.
        }
        if (picture) {
            if (std::optional<vision::Rect> face = largestFace(vision::engine().faces(*picture, 1)))
                records.push_back(faceRecord(t, *face));
        }
        // The last line stays below 1, as every moment is below the duration: 1 second with step
        // 0.25 ends at 0.750.
        progress(t / std::max(duration, 0.001));
    }
    Replacement replacement(output);
    writeFile(replacement.path(), records.dump());
    // Reached only when the whole file was written, since writeFile throws on failure. A video
    // without faces still yields an empty array.
    replacement.commit();
}

}  // namespace Matte
