#pragma once

#include <functional>
#include <future>
#include <optional>
#include <utility>

#include <opencv2/core/mat.hpp>

namespace Matte {

// Analyses the frames of one pass one frame ahead: each pushed frame's
// analysis starts on a worker thread at once, and the frame before it is
// handed on when its own analysis is done. Two analyses thus share the cores
// while frames are read and written in order on the calling thread.
//
// `analyse` receives frames the caller no longer touches and may run on two of
// them at once. `handOn` runs on the calling thread, in push order, once per
// frame, with its result and time. A failure of either reaches the caller from
// the push or finish that hands that frame on. Destroying an Ahead waits for
// an analysis still running and drops its result.
template <class Result>
class AnalysisAhead {
public:
    using Analyse = std::function<Result(const cv::Mat& frame)>;
    using HandOn = std::function<void(Result result, double time)>;

    AnalysisAhead(Analyse analyse, HandOn handOn) : analyse_(std::move(analyse)), handOn_(std::move(handOn)) {}

    // Takes the frame over: pass a copy of any buffer that will be reused.
    void push(cv::Mat frame, double time) {
        Pending next{time, std::async(std::launch::async, analyse_, std::move(frame))};
        handOnPending();
        pending_.emplace(std::move(next));
    }

    // Hands on the last frame pushed.
    void finish() { handOnPending(); }

private:
    struct Pending {
        double time;
        std::future<Result> result;
    };

    void handOnPending() {
        if (!pending_) return;
        Pending pending = std::move(*pending_);
        pending_.reset();
        handOn_(pending.result.get(), pending.time);
    }

    Analyse analyse_;
    HandOn handOn_;
    std::optional<Pending> pending_;
};

}  // namespace Matte
