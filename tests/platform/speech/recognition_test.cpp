/*
 * Runs the recogniser over recorded clips and checks the words, time ranges, order and failures it
 * delivers. An Analysis takes a model, segments and a callback that feeds audio to a sink; after
 * start, next hands out one result at a time until it returns empty. The helper analyse does all
 * this for plain samples, while other tests build the Analysis by hand to choose the segments,
 * split the audio into pieces or make the source or the decoders fail. Such a failure comes out of
 * next as an exception.
 */
#include <gtest/gtest.h>

#include "platform/speech/analysis.h"
#include "platform/speech/model.h"
#include "platform/system/failure.h"
#include "tests/speech/support/audio.h"
#include "tests/support/run.h"

using namespace speech_testing;

namespace {

std::vector<speech::Result> analyse(const std::vector<std::int16_t>& samples,
                                    unsigned decoders = speech::defaultDecoders()) {
    // The callback refers to samples without copying them, which holds because the analysis is
    // local and is drained before this function returns.
    speech::Analysis analysis(speech::installedModel("en-US"), speech::speechSegments(samples),
                              [&samples](const auto& sink) { sink(samples); }, decoders);
    analysis.start();
    std::vector<speech::Result> results;
    while (std::optional<speech::Result> result = analysis.next()) results.push_back(std::move(*result));
    return results;
}

std::vector<std::string> spoken(const std::vector<speech::Result>& results) {
    std::vector<std::string> words;
    for (const speech::Result& result : results)
        for (const speech::Run& run : result.text) words.push_back(run.text);
    return words;
}

TEST(SpeechRecognition, GoForwardTenMeters) {
    auto results = analyse(wavSamples(testing_support::testdata("goforward.wav")));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].isFinal);
    EXPECT_EQ(spoken(results), (std::vector<std::string>{"go", "forward", "ten", "meters"}));
    EXPECT_DOUBLE_EQ(results[0].range.start, 0);
    EXPECT_NEAR(results[0].range.end, 2.786, 0.001);
    // The range of a result is wider than its words: it starts at 0, while no word may begin
    // before 0.3 s. From then on each word must begin no earlier than the one before it ended.
    double previousEnd = 0.3;  // the recording opens with silence
    for (const speech::Run& run : results[0].text) {
        ASSERT_TRUE(run.range);
        EXPECT_GE(run.range->start, previousEnd) << run.text;
        EXPECT_GT(run.range->end, run.range->start) << run.text;
        previousEnd = run.range->end;
    }
    EXPECT_LT(previousEnd, 2.5);
}

TEST(SpeechRecognition, ParallelDecodersGiveTheSingleDecodersResultsInOrder) {
    std::vector<std::int16_t> samples;
    for (const Clip& clip : transcribedClips()) {
        std::vector<std::int16_t> clipSamples = wavSamples(clip.path);
        samples.insert(samples.end(), clipSamples.begin(), clipSamples.end());
        // Half a second of zeros after each clip keeps the clips apart and leaves a pause to cut
        // in.
        samples.insert(samples.end(), speech::sampleRate / 2, 0);
    }
    double duration = double(samples.size()) / speech::sampleRate;
    // Both runs cut the same samples, so their results can be compared index by index. With two
    // decoders a later segment may be finished first, yet the results must still come in order of
    // time.
    auto parallel = analyse(samples, 2);
    auto single = analyse(samples, 1);
    ASSERT_GE(parallel.size(), 3u);
    ASSERT_EQ(parallel.size(), single.size());
    double previousEnd = 0;
    for (size_t i = 0; i < parallel.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(parallel[i].range.start, previousEnd);
        EXPECT_GT(parallel[i].range.end, parallel[i].range.start);
        EXPECT_LE(parallel[i].range.end, duration);
        previousEnd = parallel[i].range.end;
        ASSERT_EQ(parallel[i].text.size(), single[i].text.size());
        for (size_t j = 0; j < parallel[i].text.size(); ++j) {
            const speech::Run& run = parallel[i].text[j];
            EXPECT_EQ(run.text, single[i].text[j].text);
            // Times are compared exactly, as the number of decoders must not shift them at all.
            EXPECT_EQ(run.range->start, single[i].text[j].range->start);
            EXPECT_EQ(run.range->end, single[i].text[j].range->end);
            EXPECT_GE(run.range->start, parallel[i].range.start);
            EXPECT_LE(run.range->end, parallel[i].range.end);
        }
    }
    // The tolerance leaves room for the half second of zeros at the end of the audio.
    EXPECT_NEAR(previousEnd, duration, 0.6);
}

TEST(SpeechRecognition, AudioPlayedPieceByPieceIsCutIntoItsSegments) {
    const std::vector<std::int16_t> phrase = wavSamples(testing_support::testdata("goforward.wav"));
    const size_t n = phrase.size();
    // The second segment begins at sample n, exactly where the first ends.
    const std::vector<speech::Segment> segments = {{{0, n}, {0, n}}, {{n, 2 * n}, {n, 2 * n}}};
    const std::vector<std::string> goForward = {"go", "forward", "ten", "meters"};

    speech::Analysis played(speech::installedModel("en-US"), segments, [&](const auto& sink) {
        // The last piece of each pass holds only the n - at samples left, so the second pass
        // starts exactly on the segment boundary.
        for (int twice = 0; twice < 2; ++twice)
            for (size_t at = 0; at < n; at += 999) sink(std::span(phrase).subspan(at, std::min<size_t>(999, n - at)));
    });
    played.start();
    // Declarators are initialised from left to right, so first receives the earlier result.
    std::optional<speech::Result> first = played.next(), second = played.next();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(played.next());
    EXPECT_EQ(spoken({*first}), goForward);
    EXPECT_EQ(spoken({*second}), goForward);
    // Times count from the start of the whole audio, not of the segment, so the second result
    // equals the first shifted by n / sampleRate seconds.
    EXPECT_DOUBLE_EQ(second->range.start, double(n) / speech::sampleRate);
    for (size_t i = 0; i < goForward.size(); ++i)
        EXPECT_DOUBLE_EQ(second->text[i].range->start, first->text[i].range->start + double(n) / speech::sampleRate);

    // Audio that cannot be read to the end: the segments heard come first.
    speech::Analysis failing(speech::installedModel("en-US"), segments, [&](const auto& sink) {
        // One phrase fills the first segment only; the source throws before the second gets any
        // audio.
        sink(phrase);
        throw Failure("Input/output error", "media", 5);
    });
    failing.start();
    std::optional<speech::Result> heard = failing.next();
    ASSERT_TRUE(heard);
    EXPECT_EQ(spoken({*heard}), goForward);
    try {
        failing.next();
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "Input/output error");
    }
    // The failure is delivered once, and the next call reports the end.
    EXPECT_FALSE(failing.next());
}

// The last segments are decoded longest first: a decoder failing on one of
// them must still leave the earlier ones to be decoded and handed out first.
TEST(SpeechRecognition, ADecoderThatCannotLoadEndsTheResultsWithItsFailure) {
    const std::vector<std::int16_t> phrase = wavSamples(testing_support::testdata("goforward.wav"));
    const size_t n = phrase.size();
    std::vector<speech::Segment> segments;
    // Five segments of n samples and one of 3n make 8n, which matches the eight phrases the source
    // sends.
    for (size_t i = 0; i < 5; ++i) segments.push_back({{i * n, (i + 1) * n}, {i * n, (i + 1) * n}});
    segments.push_back({{5 * n, 8 * n}, {5 * n, 8 * n}});  // the longest comes last
    for (unsigned decoders : {1u, 2u}) {
        SCOPED_TRACE(decoders);
        speech::Analysis analysis(speech::Model{"/nonexistent/en-us", "/nonexistent/en-us.lm.bin",
                                                "/nonexistent/cmudict-en-us.dict"},
                                  segments,
                                  [&](const auto& sink) {
                                      for (int i = 0; i < 8; ++i) sink(phrase);
                                  },
                                  decoders);
        analysis.start();
        try {
            analysis.next();
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            // Searching backwards from position 0 can match only at the very start, so a result of
            // 0 means that the message begins with this word.
            EXPECT_EQ(std::string(failure.what()).rfind("couldn't", 0), 0u) << failure.what();
        }
        EXPECT_FALSE(analysis.next());
    }
}

TEST(SpeechRecognition, SilenceGivesNoResult) {
    // Neither input yields a segment, so the analysis has to start and end cleanly with nothing to
    // decode.
    EXPECT_TRUE(analyse(std::vector<std::int16_t>(4 * speech::sampleRate, 0)).empty());
    EXPECT_TRUE(analyse({}).empty());
}

}  // namespace
