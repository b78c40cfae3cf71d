#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/vision/engine.h"

// The text mode's output set against full reads of the same frames: every
// line found on the frame recognised, as the mode reads a frame it has no
// memory of. Used by the benches, on one thread.
namespace full_reads {

// A line of a "read" output line: its text and top-left box (0..1).
struct ToolLine {
    std::string text;
    std::array<double, 4> box{};
};

// The lines of every "read" line of the text mode's output, by the time it prints.
std::map<std::string, std::vector<ToolLine>> toolReads(const std::string& out);

// Calls `look` with the time and luma plane of every frame of the recording
// the text mode looks at, in order. The plane is valid during the call only.
void forEachLook(const std::string& path, const std::function<void(double time, const cv::Mat& luma)>& look);

// One line where the two reads differ: the tool's text and the full read's
// text at the same place; a side is empty when it has no line there.
struct Difference {
    std::string time, tool, full;
};

struct Agreement {
    int compared = 0, agreeing = 0;  // lines, summed over the compared looks
    std::vector<Difference> differences;
};

// Adds one look: the lines of both reads with equal texts agree (each line
// once, the tool's line of that text nearest in place); the others are
// paired by the place of their boxes into differences.
// A look counts the larger of its two line counts.
void compare(const std::string& time, const std::vector<ToolLine>& tool, const std::vector<vision::TextLine>& full,
             Agreement& agreement);

}  // namespace full_reads
