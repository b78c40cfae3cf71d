/*
 * Makes and inspects test movies by running ffmpeg and ffprobe as child processes. box() and
 * scene() only build filter graph text, which clip() hands to ffmpeg() for encoding. On the way
 * back, facts() parses what probe() prints, and greyFrames() needs the size from facts() to cut a
 * raw decode into images. A failed read is recorded as a test failure, yet the helpers still
 * return whatever came out.
 */
#include "tests/matte/video/movies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include <opencv2/core.hpp>

#include "tests/support/run.h"

namespace matte_test {

using testing_support::run;

// Without -nostdin ffmpeg would read the test's own input, and without -y it would not overwrite
// an existing file.
void ffmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    testing_support::mustRun("ffmpeg", all);
}

// The extra arguments stand after the input, so ffmpeg takes them for the output; where one
// repeats an option set below, the later, fixed one applies.
void clip(const std::string& path, const std::string& graph, const std::vector<std::string>& more) {
    std::vector<std::string> arguments{"-f", "lavfi", "-i", graph};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "1", "-pix_fmt",
                                       "yuv420p", path});
    ffmpeg(arguments);
}

namespace {

std::string probe(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"-v", "error", "-select_streams", "v:0"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    testing_support::Outcome outcome = run("ffprobe", all);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return outcome.out;
}

}  // namespace

// The quotes around the condition keep commas such as the one in lt(t,1) from ending the filter.
std::string box(const std::string& colour, const cv::Rect& r, const std::string& when) {
    return "drawbox=x=" + std::to_string(r.x) + ":y=" + std::to_string(r.y) + ":w=" + std::to_string(r.width) +
           ":h=" + std::to_string(r.height) + ":color=" + colour + ":t=fill:enable='" + when + "'";
}

std::string scene(const std::vector<std::string>& boxes) {
    std::string graph = "color=gray:s=320x240:r=10:d=2";
    for (const std::string& b : boxes) graph += "," + b;
    return graph;
}

MovieFacts facts(const std::string& path) {
    MovieFacts facts;
    std::istringstream stream(
        probe({"-show_entries", "stream=codec_name,width,height,bit_rate", "-of", "default=nw=1", path}));
    for (std::string line; std::getline(stream, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "codec_name") facts.codec = value;
        if (key == "width") facts.width = std::atoi(value.c_str());
        if (key == "height") facts.height = std::atoi(value.c_str());
        // An unknown bit rate is printed as N/A, which atof turns into 0.
        if (key == "bit_rate") facts.bitRate = std::atof(value.c_str());
    }
    for (const std::string& line :
         testing_support::lines(probe({"-show_entries", "stream_side_data=rotation", "-of", "csv=p=0", path})))
        if (!line.empty()) facts.rotation = line;
    for (const std::string& line :
         testing_support::lines(probe({"-show_entries", "frame=pts_time", "-of", "csv=p=0", path})))
        if (!line.empty()) facts.times.push_back(std::atof(line.c_str()));
    std::sort(facts.times.begin(), facts.times.end());
    return facts;
}

std::vector<cv::Mat> greyFrames(const std::string& path) {
    const MovieFacts movie = facts(path);
    // Passthrough neither repeats nor drops frames to even out the rate, so gaps in the times add
    // no images.
    testing_support::Outcome outcome = run("ffmpeg", {"-nostdin", "-v", "error", "-noautorotate", "-i", path,
                                                      "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const size_t size = static_cast<size_t>(movie.width) * movie.height;
    std::vector<cv::Mat> frames;
    // Raw video has no headers: at 320x240 each 76800 bytes are one frame, and an incomplete last
    // one is dropped. A size of 0 would never advance, so it ends the loop at once. The clone is
    // needed because the pixels belong to the local outcome.
    for (size_t at = 0; size && at + size <= outcome.out.size(); at += size)
        frames.push_back(cv::Mat(movie.height, movie.width, CV_8UC1, outcome.out.data() + at).clone());
    return frames;
}

// The rectangle must lie inside the frame, or OpenCV throws.
double meanOf(const cv::Mat& grey, const cv::Rect& rectangle) { return cv::mean(grey(rectangle))[0]; }

std::vector<double> progressOf(const std::string& out) {
    std::vector<double> fractions;
    for (const std::string& line : testing_support::lines(out))
        if (line.starts_with("progress ")) fractions.push_back(std::atof(line.c_str() + 9));
    return fractions;
}

}  // namespace matte_test
