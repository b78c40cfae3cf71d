#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/speech/model.h"
#include "platform/speech/result.h"
#include "platform/speech/segments.h"

namespace speech {

// One decoder per core, at most four: each holds its own copy of the model.
unsigned defaultDecoders();

// Plays 16 kHz mono audio from its start into the sink, piece by piece, each
// time it is called; throws Failure when the audio cannot be read.
using AudioSource = std::function<void(const std::function<void(std::span<const std::int16_t>)>& sink)>;

// Transcription of 16 kHz mono audio cut into segments (speechSegments): one
// thread plays the audio once more and hands out each segment's samples as
// soon as they have come, at most one waiting per decoder, so memory stays
// flat however long the audio; the decoders take them in parallel, each
// segment becoming one final result. Results come out in the order of the
// audio, each as soon as it and those before it are done.
class Analysis final : public Results {
public:
    Analysis(Model model, std::vector<Segment> segments, AudioSource source, unsigned decoders = defaultDecoders());
    ~Analysis() override;
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;

    // Starts playing and decoding in the background.
    void start();
    // Waits for the next segment's result; throws its Failure when it failed,
    // or the source's when the audio could not be played again.
    std::optional<Result> next() override;

private:
    struct Outcome {
        Result result;
        std::exception_ptr failure;
    };

    void feedSegments();
    void decodeSegments();

    const Model model_;
    const std::vector<Segment> segments_;
    const AudioSource source_;
    const unsigned decoders_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::int16_t>> waiting_;  // samples of segments fed, not yet taken
    size_t fed_ = 0;        // segments whose samples have come
    bool fedAll_ = false;   // the source has played to its end
    std::vector<std::optional<Outcome>> outcomes_;  // by segment
    size_t taken_ = 0;      // segments handed to decoders
    size_t delivered_ = 0;  // results handed out by next()
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace speech
