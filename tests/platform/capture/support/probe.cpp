#include "tests/platform/capture/support/probe.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

#include "tests/platform/capture/support/child.h"

namespace capture_testing {

namespace {

constexpr auto toolTimeout = std::chrono::seconds(60);

Finished runTool(const std::string& program, const std::vector<std::string>& arguments) {
    Child child(program, arguments);
    return child.finish(toolTimeout);
}

}  // namespace

std::map<std::string, std::string> streamEntries(const std::string& path) {
    Finished probe = runTool("ffprobe", {"-v", "error", "-select_streams", "0", "-show_entries", "stream",
                                         "-of", "default=noprint_wrappers=1", path});
    std::map<std::string, std::string> entries;
    if (probe.status != 0) return entries;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);) {
        size_t equals = line.find('=');
        if (equals != std::string::npos) entries[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entries;
}

std::vector<double> packetTimes(const std::string& path) {
    Finished probe = runTool("ffprobe", {"-v", "error", "-select_streams", "0", "-show_entries", "packet=pts_time",
                                         "-of", "csv=p=0", path});
    std::vector<double> times;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::strtod(line.c_str(), nullptr));
    std::sort(times.begin(), times.end());
    return times;
}

bool decodes(const std::string& path) {
    // Frames keep the times they arrived at, which bunch up on a busy machine;
    // the CLI's default 1/rate clock would put two of them in one tick and
    // call that an error, which says nothing about the movie.
    Finished decode = runTool("ffmpeg", {"-v", "error", "-xerror", "-i", path, "-fps_mode", "passthrough",
                                         "-enc_time_base", "-1", "-f", "null", "-"});
    return decode.status == 0 && decode.err.empty();
}

}  // namespace capture_testing
