/*
 * Checks that frames are analysed off the calling thread while results are handed on in order on
 * the calling thread. Results run one frame behind: a push hands on the result of the frame before
 * it, and finish hands on the last one. Destroying the object without finish waits for the last
 * analysis but drops its result.
 */
#include "matte/video/analysis_ahead.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using Matte::AnalysisAhead;

namespace {

// A frame whose one pixel tells which it is.
cv::Mat frameNumbered(int n) { return cv::Mat(1, 1, CV_32S, cv::Scalar(n)); }

}  // namespace

TEST(AnalysisAhead, HandsEveryFrameOnInOrderWithItsOwnResultOnTheCallingThread) {
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::pair<int, double>> handed;
    bool onCaller = true;
    AnalysisAhead<int> ahead([&](const cv::Mat& frame) { return frame.at<int>(0, 0) * 10; },
                             [&](int result, double time) {
                                 handed.emplace_back(result, time);
                                 // Once false it stays false, so a single call on another thread
                                 // fails the test.
                                 onCaller = onCaller && std::this_thread::get_id() == caller;
                             });
    for (int n = 0; n < 5; ++n) {
        ahead.push(frameNumbered(n), n * 0.5);
        EXPECT_EQ(handed.size(), static_cast<size_t>(n)) << "the frame just pushed waits for the next";
    }
    ahead.finish();
    ahead.finish();  // nothing left to hand on
    const std::vector<std::pair<int, double>> expected{{0, 0}, {10, 0.5}, {20, 1}, {30, 1.5}, {40, 2}};
    EXPECT_EQ(handed, expected);
    EXPECT_TRUE(onCaller);
}

TEST(AnalysisAhead, AnalysesEachFrameOnceOffTheCallingThread) {
    const std::thread::id caller = std::this_thread::get_id();
    // Sized in advance so that each analysis writes its own element, and declared outside the
    // block because analyses may write to it until ahead is destroyed.
    std::vector<std::thread::id> analysedOn(3);
    int handed = 0;
    {
        AnalysisAhead<int> ahead(
            [&](const cv::Mat& frame) {
                analysedOn[static_cast<size_t>(frame.at<int>(0, 0))] = std::this_thread::get_id();
                return 0;
            },
            [&](int, double) { ++handed; });
        for (int n = 0; n < 3; ++n) ahead.push(frameNumbered(n), n);
        // Dropped without finish: the last analysis is waited for, not handed on.
    }
    EXPECT_EQ(handed, 2);
    for (const std::thread::id& id : analysedOn) {
        // A default id belongs to no thread, so it would reveal a frame that was never analysed.
        EXPECT_NE(id, std::thread::id());
        EXPECT_NE(id, caller);
    }
}

TEST(AnalysisAhead, AFailureHandingOnReachesTheCaller) {
    AnalysisAhead<int> ahead([](const cv::Mat&) { return 1; },
                             [](int, double time) {
                                 if (time > 0) throw std::runtime_error("couldn't write the matte");
                             });
    ahead.push(frameNumbered(0), 0);
    // This push hands on frame 0, whose time of 0 does not throw. Frame 1 waits for finish, which
    // has to let the exception through.
    ahead.push(frameNumbered(1), 1);
    EXPECT_THROW(ahead.finish(), std::runtime_error);
}
