#include "platform/speech/analysis.h"

#include <algorithm>
#include <memory>

#include "platform/speech/recognizer.h"

namespace speech {

namespace {

// Thrown through the source to stop playing once the analysis is torn down.
struct Stopped {};

// The last segments are played ahead of the decoders, so that they can be
// taken longest first: a long segment taken last would leave the other
// decoders idle until it is done.
constexpr size_t tailSegments = 4;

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
            changed_.wait(lock, [&] {
                return stopping_ || failedAt_ < segments_.size() || waiting_.size() < decoders_ ||
                       next + tailSegments >= segments_.size();
            });
            if (stopping_ || failedAt_ < segments_.size()) throw Stopped{};
            waiting_.push_back({next, std::move(gathered)});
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
            changed_.wait(lock,
                          [&] { return stopping_ || fedAll_ || failedAt_ < segments_.size() || !waiting_.empty(); });
            // Segments past a failure are of no use; those before it are still
            // wanted, and all of them have come by then, as they come in order.
            auto wanted = std::find_if(waiting_.begin(), waiting_.end(),
                                       [&](const Fed& fed) { return fed.index >= failedAt_; });
            if (stopping_ || wanted == waiting_.begin()) return;
            auto chosen = waiting_.begin();
            if (fedAll_)
                chosen = std::max_element(waiting_.begin(), wanted, [](const Fed& a, const Fed& b) {
                    return a.samples.size() < b.samples.size();
                });
            index = chosen->index;
            samples = std::move(chosen->samples);
            waiting_.erase(chosen);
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
            if (outcome.failure) failedAt_ = std::min(failedAt_, index);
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
