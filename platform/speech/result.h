#pragma once

#include <optional>
#include <string>
#include <vector>

namespace speech {

// A stretch of audio, in seconds from the beginning of the file.
struct TimeRange {
    double start = 0, end = 0;
};

// A piece of recognised text; the engine's runs carry the time they were heard in.
struct Run {
    std::string text;
    std::optional<TimeRange> range;
};

// One piece of transcription: its text as runs, and the audio it covers.
struct Result {
    bool isFinal = false;
    std::vector<Run> text;
    TimeRange range;
};

// The results of an analysis, in the order of the audio.
class Results {
public:
    virtual ~Results() = default;
    // The next result; none once the analysis has finished. Throws Failure when
    // the analysis fails.
    virtual std::optional<Result> next() = 0;
};

}  // namespace speech
