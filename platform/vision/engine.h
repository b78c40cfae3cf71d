#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

// Image analysis for the tools. Every call takes a picture as stored (CV_8UC1
// grey, CV_8UC3 BGR or CV_8UC4 BGRA) and the EXIF orientation (1..8) that turns
// it upright; results describe the upright picture. A failed analysis throws
// Failure with the engine's own message.
namespace vision {

// Normalised to the upright picture, 0..1, origin at the lower left:
// (x, y) is the lower-left corner.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double maxY() const { return y + height; }
    bool operator==(const Rect&) const = default;
};

enum class Quality { accurate, balanced, fast };

// Foreground instances of one picture. Masks made from it are of the picture
// the observation came from.
class InstanceObservation {
public:
    virtual ~InstanceObservation() = default;
    // Instance labels, one byte per pixel (0 background, 1..N instances), rows
    // top to bottom, at the analysis' own resolution.
    virtual const cv::Mat& instanceMask() const = 0;
    // The labels present in instanceMask, ascending, never 0.
    virtual const std::vector<int>& allInstances() const = 0;
    // CV_8UC1 at the full upright picture size: chosen instances bright with soft
    // edges, all else black.
    virtual cv::Mat scaledMask(const std::set<int>& labels) const = 0;
};

// Person segmentation over the frames of one video, in order; keeps whatever
// state its quality level carries from frame to frame.
class PersonSegmenter {
public:
    virtual ~PersonSegmenter() = default;
    // CV_8UC1 mask of the upright frame, person high, background 0; empty when
    // the analysis has no result.
    virtual cv::Mat mask(const cv::Mat& picture, int orientation) = 0;
};

// One glyph of a recognised line: its byte range in the line's UTF-8 text.
struct Glyph {
    size_t start = 0, end = 0;
    Rect box;
};

struct TextLine {
    std::string text;  // the best candidate, without a trailing line feed
    float confidence = 0;  // 0..1
    Rect box;
    std::vector<Glyph> glyphs;
};

// The box of a byte range of a line's text: the union of the glyphs inside it;
// none when no glyph lies in the range.
std::optional<Rect> boxOf(const TextLine& line, size_t start, size_t end);

struct Classification {
    std::string identifier;
    float confidence = 0;  // 0..1
};

class Engine {
public:
    virtual ~Engine() = default;
    // For callers that run analyses on two threads of their own at once (the
    // video modes): each model run then keeps to one thread instead of
    // spreading over two. Must come before any other call: once a model is
    // loaded it changes nothing.
    virtual void oneThreadPerRun() = 0;
    // Null when the analysis finds no foreground at all. Safe to call from
    // several threads at once.
    virtual std::shared_ptr<const InstanceObservation> foregroundInstances(const cv::Mat& picture,
                                                                          int orientation) = 0;
    // The foreground for callers that take all its instances together (the
    // mask of allInstances): cheaper where the analysis has instances to part,
    // which may then come merged or parted otherwise than foregroundInstances
    // gives them. Null as there; safe on several threads at once.
    virtual std::shared_ptr<const InstanceObservation> wholeForeground(const cv::Mat& picture, int orientation) {
        return foregroundInstances(picture, orientation);
    }
    virtual std::unique_ptr<PersonSegmenter> personSegmenter(Quality quality) = 0;
    // Whole-body human rectangles.
    virtual std::vector<Rect> humans(const cv::Mat& picture, int orientation) = 0;
    virtual std::vector<Rect> faces(const cv::Mat& picture, int orientation) = 0;
    // Lines in the recogniser's order. Safe to call from several threads at once.
    virtual std::vector<TextLine> text(const cv::Mat& picture, int orientation, bool languageCorrection) = 0;
    virtual std::vector<Classification> classify(const cv::Mat& picture, int orientation) = 0;
};

// The process's one engine, loaded on first use. Exactly one implementation is
// linked into each executable: the real one into the tools, a scripted one into
// test builds.
Engine& engine();

}  // namespace vision
