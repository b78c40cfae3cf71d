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
// soon as they have come, at most one waiting per decoder (a few more for the
// last segments), so memory stays flat however long the audio; the decoders
// take them in parallel, in order, the last ones longest first, each segment
// becoming one final result. Results come out in the order of the audio, each
// as soon as it and those before it are done.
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
    struct Fed {
        size_t index;  // of the segment
        std::vector<std::int16_t> samples;
    };

    void feedSegments();
    void decodeSegments();

    const Model model_;
    const std::vector<Segment> segments_;
    const AudioSource source_;
    const unsigned decoders_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Fed> waiting_;  // segments whose samples have come, not yet taken, in order
    bool fedAll_ = false;      // the source has played to its end
    std::vector<std::optional<Outcome>> outcomes_;  // by segment
    size_t delivered_ = 0;  // results handed out by next()
    size_t failedAt_ = SIZE_MAX;  // the first segment whose decoding failed
    bool stopping_ = false;       // torn down
    std::vector<std::thread> threads_;
};

}  // namespace speech
