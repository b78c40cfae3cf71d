#include "platform/speech/analysis.h"

#include <algorithm>
#include <memory>

#include "platform/speech/recognizer.h"

namespace speech {

namespace {

// Thrown through the source to stop playing once the analysis is torn down.
struct Stopped {};

}  // namespace

unsigned defaultDecoders() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

Analysis::Analysis(Model model, std::vector<Segment> segments, AudioSource source, unsigned decoders)
    : model_(std::move(model)),
      segments_(std::move(segments)),
      source_(std::move(source)),
      decoders_(std::max(decoders, 1u)),
      outcomes_(segments_.size()) {}

Analysis::~Analysis() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void Analysis::start() {
    if (segments_.empty()) return;
    threads_.emplace_back(&Analysis::feedSegments, this);
    size_t count = std::min<size_t>(decoders_, segments_.size());
    for (size_t i = 0; i < count; ++i) threads_.emplace_back(&Analysis::decodeSegments, this);
}

void Analysis::feedSegments() {
    size_t played = 0;  // samples before the current piece
    size_t next = 0;    // the segment being gathered
    std::vector<std::int16_t> gathered;
    auto handOver = [&] {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || waiting_.size() < decoders_; });
            if (stopping_) throw Stopped{};
            waiting_.push_back(std::move(gathered));
            ++fed_;
        }
        changed_.notify_all();
        gathered = {};
        ++next;
    };
    try {
        source_([&](std::span<const std::int16_t> piece) {
            size_t end = played + piece.size();
            while (next < segments_.size()) {
                const SampleRange& speech = segments_[next].speech;
                size_t from = std::max(played, speech.begin), to = std::min(end, speech.end);
                if (from < to) gathered.insert(gathered.end(), piece.begin() + std::ptrdiff_t(from - played),
                                               piece.begin() + std::ptrdiff_t(to - played));
                if (end < speech.end) break;
                handOver();
            }
            played = end;
        });
        // Audio that plays shorter than it measured leaves the last segments
        // with what came.
        while (next < segments_.size()) handOver();
    } catch (const Stopped&) {
        return;
    } catch (...) {
        // Failing after the last segment's samples came loses nothing.
        if (next < segments_.size()) {
            std::lock_guard lock(mutex_);
            outcomes_[next] = Outcome{{}, std::current_exception()};
        }
    }
    {
        std::lock_guard lock(mutex_);
        fedAll_ = true;
    }
    changed_.notify_all();
}

void Analysis::decodeSegments() {
    // Loaded on this thread, so the second decoder loads while the first decodes.
    std::unique_ptr<Recognizer> recognizer;
    for (;;) {
        size_t index;
        std::vector<std::int16_t> samples;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || fedAll_ || !waiting_.empty(); });
            if (stopping_ || waiting_.empty()) return;
            index = taken_++;
            samples = std::move(waiting_.front());
            waiting_.pop_front();
        }
        changed_.notify_all();  // room for the next segment
        const Segment& segment = segments_[index];
        Outcome outcome;
        outcome.result.isFinal = true;
        outcome.result.range = {double(segment.covered.begin) / sampleRate, double(segment.covered.end) / sampleRate};
        try {
            if (!recognizer) recognizer = std::make_unique<Recognizer>(model_);
            outcome.result.text = recognizer->recognize(samples, double(segment.speech.begin) / sampleRate);
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            // Later segments are of no use once one has failed.
            if (outcome.failure) stopping_ = true;
            outcomes_[index] = std::move(outcome);
        }
        changed_.notify_all();
    }
}

std::optional<Result> Analysis::next() {
    std::unique_lock lock(mutex_);
    if (delivered_ == segments_.size()) return std::nullopt;
    changed_.wait(lock, [&] { return outcomes_[delivered_].has_value(); });
    Outcome outcome = std::move(*outcomes_[delivered_]);
    outcomes_[delivered_].reset();
    // A failure ends the results.
    delivered_ = outcome.failure ? segments_.size() : delivered_ + 1;
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    return std::move(outcome.result);
}

}  // namespace speech
