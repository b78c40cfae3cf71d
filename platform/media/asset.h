#pragma once

#include <memory>
#include <optional>
#include <string>

namespace media {

// The affine display transform of a video track, as the QuickTime track
// matrix stores it: a stored pixel (x, y) is shown at
// (a·x + c·y + tx, b·x + d·y + ty), y pointing down. (0, 1, −1, 0) shows the
// stored picture turned a quarter clockwise.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const Transform&) const = default;
};

struct VideoTrack {
    int streamIndex = 0;
    int width = 0, height = 0;  // stored frame size, before the transform
    Transform transform;
    double frameRate = 0;  // average frames per second; 0 when the file does not tell
};

// A media file. Nothing is read when it is made; the first question loads
// the file's header once, and a file that cannot be opened or understood makes
// every question throw Failure with FFmpeg's own text.
class Asset {
public:
    explicit Asset(std::string path);
    ~Asset();
    Asset(const Asset&) = delete;
    Asset& operator=(const Asset&) = delete;

    const std::string& path() const { return path_; }

    // The first video track; none when the file holds no video (not a failure).
    const std::optional<VideoTrack>& videoTrack() const;

    // Seconds; NaN when the file does not tell.
    double duration() const;

private:
    struct Loaded;
    const Loaded& loaded() const;

    std::string path_;
    mutable std::shared_ptr<const Loaded> loaded_;
};

}  // namespace media
