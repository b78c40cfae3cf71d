#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/speech/model.h"
#include "platform/speech/result.h"
#include "platform/speech/segments.h"

namespace speech {

// One decoder per core, at most four: each holds its own copy of the model.
unsigned defaultDecoders();

// Transcription of 16 kHz mono audio: the audio is cut at pauses and the
// segments are decoded in parallel, each as one final result. Results come out
// in the order of the audio, each as soon as it and those before it are done.
class Analysis final : public Results {
public:
    Analysis(Model model, std::vector<std::int16_t> samples, unsigned decoders = defaultDecoders());
    ~Analysis() override;
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;

    // Starts decoding in the background.
    void start();
    // Waits for the next segment's result; throws its Failure when it failed.
    std::optional<Result> next() override;

private:
    struct Outcome {
        Result result;
        std::exception_ptr failure;
    };

    void decodeSegments();

    const Model model_;
    const std::vector<std::int16_t> samples_;
    const std::vector<Segment> segments_;
    const unsigned decoders_;

    std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<std::optional<Outcome>> outcomes_;  // by segment
    size_t taken_ = 0;      // segments handed to decoders
    size_t delivered_ = 0;  // results handed out by next()
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace speech
