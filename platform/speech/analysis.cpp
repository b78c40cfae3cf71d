#include "platform/speech/analysis.h"

#include <algorithm>
#include <memory>

#include "platform/speech/recognizer.h"

namespace speech {

unsigned defaultDecoders() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

Analysis::Analysis(Model model, std::vector<std::int16_t> samples, unsigned decoders)
    : model_(std::move(model)),
      samples_(std::move(samples)),
      segments_(speechSegments(samples_)),
      decoders_(std::max(decoders, 1u)),
      outcomes_(segments_.size()) {}

Analysis::~Analysis() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    for (std::thread& worker : workers_) worker.join();
}

void Analysis::start() {
    size_t count = std::min<size_t>(decoders_, segments_.size());
    for (size_t i = 0; i < count; ++i) workers_.emplace_back(&Analysis::decodeSegments, this);
}

void Analysis::decodeSegments() {
    // Loaded on this thread, so the second decoder loads while the first decodes.
    std::unique_ptr<Recognizer> recognizer;
    for (;;) {
        size_t index;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || taken_ == segments_.size()) return;
            index = taken_++;
        }
        const Segment& segment = segments_[index];
        Outcome outcome;
        outcome.result.isFinal = true;
        outcome.result.range = {double(segment.covered.begin) / sampleRate, double(segment.covered.end) / sampleRate};
        try {
            if (!recognizer) recognizer = std::make_unique<Recognizer>(model_);
            std::span<const std::int16_t> speech(samples_.data() + segment.speech.begin,
                                                 segment.speech.end - segment.speech.begin);
            outcome.result.text = recognizer->recognize(speech, double(segment.speech.begin) / sampleRate);
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            // Later segments are of no use once one has failed.
            if (outcome.failure) stopping_ = true;
            outcomes_[index] = std::move(outcome);
        }
        finished_.notify_all();
    }
}

std::optional<Result> Analysis::next() {
    std::unique_lock lock(mutex_);
    if (delivered_ == segments_.size()) return std::nullopt;
    finished_.wait(lock, [&] { return outcomes_[delivered_].has_value(); });
    Outcome outcome = std::move(*outcomes_[delivered_]);
    outcomes_[delivered_].reset();
    // A failure ends the results.
    delivered_ = outcome.failure ? segments_.size() : delivered_ + 1;
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    return std::move(outcome.result);
}

}  // namespace speech
