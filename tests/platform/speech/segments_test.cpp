#include "platform/speech/segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr size_t second = speech::sampleRate;

// Audio from pieces: a loud tone (`step` radians a sample) for `loud` seconds,
// then `quiet` seconds of faint noise.
std::vector<std::int16_t> audio(const std::vector<std::pair<double, double>>& pieces, int noise = 3, double step = 0.39) {
    std::vector<std::int16_t> samples;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> hiss(-noise, noise);
    for (auto [loud, quiet] : pieces) {
        for (size_t i = 0; i < size_t(loud * second); ++i)
            samples.push_back(std::int16_t(6000 * std::sin(double(i) * step) + hiss(random)));
        for (size_t i = 0; i < size_t(quiet * second); ++i) samples.push_back(std::int16_t(hiss(random)));
    }
    return samples;
}

bool quietBetween(const std::vector<std::int16_t>& samples, size_t begin, size_t end) {
    for (size_t i = begin; i < std::min(end, samples.size()); ++i)
        if (std::abs(samples[i]) >= 100) return false;
    return true;
}

// Segments cover the audio without gaps between those kept, keep within
// 3..20 s (the last may be shorter), and hear a part of what they cover.
void expectWellFormed(const std::vector<speech::Segment>& segments, const std::vector<std::int16_t>& samples) {
    for (size_t i = 0; i < segments.size(); ++i) {
        const speech::Segment& s = segments[i];
        SCOPED_TRACE(i);
        EXPECT_LE(s.covered.end, samples.size());
        EXPECT_LE(s.covered.end - s.covered.begin, 20 * second);
        if (s.covered.end != samples.size()) {
            EXPECT_GE(s.covered.end - s.covered.begin, 3 * second);
        }
        if (i > 0) {
            EXPECT_GE(s.covered.begin, segments[i - 1].covered.end);
        }
        EXPECT_LE(s.covered.begin, s.speech.begin);
        EXPECT_LT(s.speech.begin, s.speech.end);
        EXPECT_LE(s.speech.end, s.covered.end);
    }
}

TEST(SpeechSegments, LevelsMeasuredPieceByPieceCutAsTheWholeAudio) {
    std::vector<std::pair<double, double>> phrases;
    for (int i = 0; i < 20; ++i) phrases.push_back({1.5 + 0.1 * (i % 5), i % 3 == 2 ? 0.7 : 0.3});
    std::vector<std::int16_t> samples = audio(phrases);
    samples.resize(samples.size() - 77);  // a partial last frame
    auto whole = speech::speechSegments(samples);
    ASSERT_GE(whole.size(), 2u);
    for (size_t piece : {1u, 159u, 160u, 161u, 4096u}) {
        SCOPED_TRACE(piece);
        speech::FrameMeasures measures;
        for (size_t at = 0; at < samples.size(); at += piece)
            measures.add(std::span(samples).subspan(at, std::min(piece, samples.size() - at)));
        EXPECT_EQ(measures.sampleCount(), samples.size());
        auto pieces = speech::speechSegments(std::move(measures).frames());
        ASSERT_EQ(pieces.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(pieces[i].covered.begin, whole[i].covered.begin);
            EXPECT_EQ(pieces[i].covered.end, whole[i].covered.end);
            EXPECT_EQ(pieces[i].speech.begin, whole[i].speech.begin);
            EXPECT_EQ(pieces[i].speech.end, whole[i].speech.end);
        }
    }
}

TEST(SpeechSegments, SilenceGivesNone) {
    EXPECT_TRUE(speech::speechSegments(std::span<const std::int16_t>()).empty());
    EXPECT_TRUE(speech::speechSegments(std::vector<std::int16_t>(5 * second, 0)).empty());
    EXPECT_TRUE(speech::speechSegments(audio({{0, 30}}, 2)).empty());  // dither-like hiss
}

TEST(SpeechSegments, ShortAudioIsOneSegmentHeardAroundItsSpeech) {
    std::vector<std::int16_t> samples = audio({{0, 2}, {2, 2}});
    auto segments = speech::speechSegments(samples);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].covered.begin, 0u);
    EXPECT_EQ(segments[0].covered.end, samples.size());
    EXPECT_EQ(segments[0].speech.begin, 3 * second / 2);  // half a second before the tone
    EXPECT_EQ(segments[0].speech.end, 9 * second / 2);

    segments = speech::speechSegments(audio({{0.05, 0}}));
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].speech.end, 800u);
}

TEST(SpeechSegments, LongSpeechIsCutInsidePauses) {
    std::vector<std::pair<double, double>> phrases;
    for (int i = 0; i < 30; ++i) phrases.push_back({1.3 + 0.1 * (i % 7), i % 4 == 3 ? 0.6 : 0.3});
    std::vector<std::int16_t> samples = audio(phrases);
    auto segments = speech::speechSegments(samples);
    ASSERT_GE(segments.size(), 3u);
    expectWellFormed(segments, samples);
    EXPECT_EQ(segments.front().covered.begin, 0u);
    EXPECT_EQ(segments.back().covered.end, samples.size());
    for (size_t i = 1; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].covered.begin, segments[i - 1].covered.end);
        // In the middle of a pause: quiet a tenth of a second either side.
        size_t cut = segments[i].covered.begin;
        EXPECT_TRUE(quietBetween(samples, cut - second / 10, cut + second / 10)) << i;
    }
}

// A long pause that reaches past the shortest or longest segment length must
// not draw the cut to the length bound at its far edge, next to a word.
TEST(SpeechSegments, PausesReachingPastTheLengthBoundsDoNotPullTheCutToTheirEdge) {
    auto phrases = [](std::vector<std::pair<double, double>> head) {
        for (int i = 0; i < 10; ++i) head.push_back({1.6, 0.4});
        return head;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> pieces;
    };
    // A pause from 1 s to 50 ms after the 3 s bound; one from 50 ms before
    // the 20 s bound to 23 s.
    std::vector<std::pair<double, double>> late = phrases({});
    late.resize(8);
    late.push_back({3.95, 3.05});
    late = phrases(late);
    for (const Case& c : {Case{"over the shortest length", phrases({{1, 2.05}})}, Case{"over the longest length", late}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::int16_t> samples = audio(c.pieces);
        auto segments = speech::speechSegments(samples);
        ASSERT_GE(segments.size(), 2u);
        expectWellFormed(segments, samples);
        for (size_t i = 1; i < segments.size(); ++i) {
            size_t cut = segments[i].covered.begin;
            EXPECT_TRUE(quietBetween(samples, cut - second / 10, cut + second / 10)) << double(cut) / second;
        }
    }
}

// Two sounds joined across a pause shorter than the pauses within them: a cut
// falls at the joint, so no segment mixes the two, even where all of it would
// fit one segment.
TEST(SpeechSegments, AChangeOfSoundIsCutAtOverLongerPauses) {
    std::vector<std::pair<double, double>> phrases(5, {1.5, 0.6});
    phrases.back().second = 0.3;
    const std::vector<std::int16_t> first = audio(phrases);
    // 18 s in all, one segment by length; 22 s, cut by length too.
    for (size_t after : {4u, 6u}) {
        SCOPED_TRACE(after);
        std::vector<std::int16_t> samples = first;
        std::vector<std::int16_t> later = audio(std::vector<std::pair<double, double>>(after, {1.5, 0.6}), 3, 1.3);
        samples.insert(samples.end(), later.begin(), later.end());
        auto segments = speech::speechSegments(samples);
        expectWellFormed(segments, samples);
        ASSERT_GE(segments.size(), 2u);
        bool cutAtJoint = false;
        for (size_t i = 1; i < segments.size(); ++i) {
            size_t cut = segments[i].covered.begin;
            cutAtJoint = cutAtJoint || (cut > first.size() - 3 * second / 10 && cut <= first.size());
        }
        EXPECT_TRUE(cutAtJoint);
    }
}

TEST(SpeechSegments, SpeechWithoutPausesIsCutByLength) {
    std::vector<std::int16_t> samples = audio({{47, 0}});
    auto segments = speech::speechSegments(samples);
    ASSERT_GE(segments.size(), 3u);
    expectWellFormed(segments, samples);
    EXPECT_EQ(segments.back().covered.end, samples.size());
}

TEST(SpeechSegments, LongSilenceIsNeitherCoveredByOneSegmentNorHeard) {
    std::vector<std::int16_t> samples = audio({{4, 60}, {4, 0}});
    auto segments = speech::speechSegments(samples);
    expectWellFormed(segments, samples);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_LE(segments[0].speech.begin, 0u);
    EXPECT_GE(segments[0].speech.end, 4 * second);
    EXPECT_LE(segments[1].speech.begin, 64 * second);
    EXPECT_EQ(segments[1].speech.end, samples.size());
    EXPECT_LT(segments[0].speech.end - segments[0].speech.begin + segments[1].speech.end - segments[1].speech.begin,
              10 * second);
}

}  // namespace
