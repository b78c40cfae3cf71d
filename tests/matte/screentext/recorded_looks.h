#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

// One frame of a recording that the text mode looks at, as it sees it.
struct RecordedLook {
    double time;  // seconds
    cv::Mat luma;  // CV_8UC1, its own copy
};

// The looks the text mode takes of the recording at `path`, in order.
std::vector<RecordedLook> recordedLooks(const std::string& path);
