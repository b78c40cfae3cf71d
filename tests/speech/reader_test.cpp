/*
 * Runs scripted recognition results through Main::readResults and checks the words it returns and
 * the progress lines it writes to stderr. The scripted source is drained one result at a time and
 * ends either with nullopt or with a Failure, so both ways out of the reader are covered.
 */
#include "speech/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "platform/system/failure.h"

namespace {

using speech::Result;
using speech::TimeRange;

// Hands out scripted results, then ends, or fails when told to.
class Scripted final : public speech::Results {
public:
    Scripted(std::deque<Result> results, bool failAtEnd = false) : results_(std::move(results)), fail_(failAtEnd) {}
    std::optional<Result> next() override {
        if (results_.empty()) {
            // Thrown only once the queue is empty, so the results before it have been handed out.
            if (fail_) throw Failure("The decoder gave up.", "speech", 2);
            return std::nullopt;
        }
        // Moved out before the pop, which destroys the front element.
        Result result = std::move(results_.front());
        results_.pop_front();
        return result;
    }

private:
    std::deque<Result> results_;
    bool fail_;
};

// One segment holds the whole text, so splitting "one two" into words is left to the reader.
Result final(std::string text, double start, double end) {
    return {true, {{std::move(text), TimeRange{start, end}}}, TimeRange{start, end}};
}

struct Read {
    std::vector<Main::Word> words;
    std::string err;
};

Read read(std::deque<Result> results, double duration) {
    Scripted scripted(std::move(results));
    testing::internal::CaptureStderr();
    std::vector<Main::Word> words = Main::readResults(scripted, duration);
    // Fetching the text also ends the capture, so it comes after the reader has run.
    return {std::move(words), testing::internal::GetCapturedStderr()};
}

std::string texts(const std::vector<Main::Word>& words) {
    std::string joined;
    for (const Main::Word& word : words) joined += word.text + "|";
    return joined;
}

TEST(SpeechReader, FinalResultsGiveWordsInOrderAndAProgressLineEach) {
    Result partial = final("ignored words", 0, 9);
    partial.isFinal = false;
    // The partial result gives neither words nor a line. The last one has no segments, yet its end
    // still counts: 7 of 10 gives 0.700.
    Read r = read({final("one two", 0, 2.5), partial, final("three", 2.5, 5), {true, {}, TimeRange{5, 7}}}, 10);
    EXPECT_EQ(texts(r.words), "one|two|three|");
    EXPECT_EQ(r.err, "progress 0.250\nprogress 0.500\nprogress 0.700\n");
}

TEST(SpeechReader, ProgressIsCappedAtOneOnly) {
    // 12 of 10 is cut to 1, and NaN and infinite ends give 1 too, but nothing holds the value up
    // from below: -1 of 10 stays -0.100. A duration that is zero, negative or NaN gives no line,
    // while an infinite one gives 0.
    const struct {
        double end, duration;
        std::string line;
    } cases[] = {
        {10, 10, "progress 1.000\n"},
        {12, 10, "progress 1.000\n"},
        {std::nan(""), 10, "progress 1.000\n"},
        {INFINITY, 10, "progress 1.000\n"},
        {-1, 10, "progress -0.100\n"},
        {0.0004, 1, "progress 0.000\n"},
        {1, INFINITY, "progress 0.000\n"},
        {1, 0, ""},
        {1, -3, ""},
        {1, std::nan(""), ""},
    };
    for (const auto& c : cases) {
        Read r = read({final("word", 0, c.end)}, c.duration);
        EXPECT_EQ(r.err, c.line) << c.end << " of " << c.duration;
        EXPECT_EQ(texts(r.words), "word|");
    }
}

TEST(SpeechReader, AFailingSequenceFailsTheReader) {
    Scripted scripted({final("lost", 0, 1)}, true);
    testing::internal::CaptureStderr();
    EXPECT_THROW(Main::readResults(scripted, 2), Failure);
    // The result before the failure was already reported, 1 of 2 seconds, when the exception came.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "progress 0.500\n");
}

}  // namespace
