#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

// Making test clips and looking into movies with FFmpeg's own command-line
// tools, so that what the tool wrote is judged by an independent reader.
namespace matte_test {

// Runs `ffmpeg -v error -y …`; the test fails when it does.
void ffmpeg(const std::vector<std::string>& arguments);

// A clip of the lavfi graph (which sets size, rate and duration) in H.264,
// each frame a key frame so that cutting and seeking stay exact.
void clip(const std::string& path, const std::string& graph, const std::vector<std::string>& more = {});

// A lavfi filter drawing a filled box of the colour while the enable
// expression holds.
std::string box(const std::string& colour, const cv::Rect& r, const std::string& when = "1");

// Two seconds at 10 fps, 320x240 grey, with the boxes drawn on it.
std::string scene(const std::vector<std::string>& boxes);

struct MovieFacts {
    std::string codec;
    int width = 0, height = 0;  // as stored
    std::string rotation;       // ffprobe's display rotation, empty without one
    double bitRate = 0;
    std::vector<double> times;  // of the frames, in presentation order
};

MovieFacts facts(const std::string& path);

// The frames as stored (not turned upright), one grey byte per pixel.
std::vector<cv::Mat> greyFrames(const std::string& path);

// The mean grey level of a rectangle.
double meanOf(const cv::Mat& grey, const cv::Rect& rectangle);

// The progress fractions among the lines of a tool's output, in order.
std::vector<double> progressOf(const std::string& out);

}  // namespace matte_test
