/*
 * Loads a fixed set of test pictures for the benchmarks, each with its expected subject count and
 * the points a person would pick. The table drives everything: a photo is decoded directly, while
 * a video entry first has one frame extracted into a scratch folder. Results keep the table's
 * order, so index i of either list belongs to entry i of the table. One unreadable picture
 * abandons the whole load.
 */
#include "bench/subject_pictures.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/child.h"

namespace bench {

namespace fs = std::filesystem;

const std::vector<Named> namedPictures = {
    {"person.jpg", -1, 3, {{"dog", {0.2, 0.7}}, {"person", {0.37, 0.5}}, {"horse", {0.75, 0.45}}}},
    {"dog.jpg", -1, 3, {{"dog", {0.28, 0.65}}, {"bicycle", {0.55, 0.37}}}},
    {"horses.jpg", -1, 5, {{"white horse", {0.2, 0.55}}, {"brown horse", {0.45, 0.5}}, {"grey horse", {0.65, 0.52}}}},
    {"kite.jpg", -1, 9, {{"person in blue", {0.103, 0.75}}, {"person in navy", {0.18, 0.85}}}},
    {"giraffe.jpg", -1, 2, {{"giraffe", {0.45, 0.3}}, {"zebra", {0.7, 0.67}}}},
    {"eagle.jpg", -1, 1, {{"eagle", {0.5, 0.5}}}},
    {"messi5.jpg", -1, 2, {{"player", {0.45, 0.4}}, {"ball", {0.66, 0.91}}}},
    {"group1.jpg", -1, 3, {{"left", {0.26, 0.38}}, {"middle", {0.49, 0.43}}, {"right", {0.84, 0.23}}}},
    {"group2.jpg", -1, 3, {}},
    {"group3.jpg", -1, 4, {}},
    {"group4.jpg", -1, 4, {}},
    {"group5.jpg", -1, 5, {}},
    {"group6.jpg", -1, 3, {}},
    {"vtest.avi", 5, 6,
     {{"man on the left", {0.501, 0.382}}, {"man in black", {0.581, 0.347}}, {"red jacket", {0.681, 0.443}},
      {"woman", {0.738, 0.434}}, {"man on the right", {0.901, 0.521}}}},
};

namespace {

// An ffmpeg failure is not checked here: with no frame file written, imread returns an empty Mat,
// which the caller reports as missing media.
cv::Mat loadNamed(const Named& named, const fs::path& scratch) {
    fs::path path = fs::path(VANTRY_TESTDATA_DIR) / named.file;
    if (named.second < 0) return cv::imread(path.string(), cv::IMREAD_COLOR);
    fs::path frame = scratch / "frame.png";
    runTimed("ffmpeg", {"-nostdin", "-v", "error", "-y", "-ss", std::to_string(named.second), "-i", path.string(),
                        "-frames:v", "1", frame.string()});
    return cv::imread(frame.string(), cv::IMREAD_COLOR);
}

}  // namespace

std::optional<ShownPictures> loadNamedPictures() {
    // The process id keeps two runs at once from sharing frame.png.
    fs::path scratch = fs::temp_directory_path() / ("vantry-subject-pictures-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    ShownPictures shown;
    for (const Named& named : namedPictures) {
        shown.photos.push_back(loadNamed(named, scratch));
        // This check comes before asVideoFrame because cv::resize throws on an empty picture.
        if (shown.photos.back().empty()) {
            std::fprintf(stderr, "test media missing: %s (run ./setup)\n", named.file);
            fs::remove_all(scratch);
            return std::nullopt;
        }
        shown.frames.push_back(asVideoFrame(shown.photos.back()));
    }
    fs::remove_all(scratch);
    return shown;
}

std::string nameOf(const Named& named) {
    return named.second < 0 ? named.file : std::string(named.file) + "@" + std::to_string(int(named.second)) + "s";
}

cv::Mat asVideoFrame(const cv::Mat& bgr) {
    // The cap of 1.0 means small pictures are never enlarged: 1920x1080 gets 0.5 and becomes
    // 960x540, 640x480 stays as it is.
    const double scale = std::min(1.0, 960.0 / std::max(bgr.cols, bgr.rows));
    cv::Mat frame;
    cv::resize(bgr, frame, cv::Size(), scale, scale, cv::INTER_AREA);
    return frame;
}

}  // namespace bench
