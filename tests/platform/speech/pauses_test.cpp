// Segment boundaries on synthesised speech: a cut inside a word costs the
// word on both sides, so every cut must fall where the speaker is silent,
// however loud the passage and the room noise around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "platform/speech/segments.h"
#include "tests/speech/support/espeak.h"

using namespace speech_testing;

namespace {

// The synthesiser's audio brought to 16 kHz, scaled by `gain`.
std::vector<double> at16kHz(const Spoken& spoken, double gain) {
    std::vector<double> samples(spoken.samples.size() * speech::sampleRate / size_t(spoken.rate));
    for (size_t i = 0; i < samples.size(); ++i) {
        double at = double(i) * spoken.rate / speech::sampleRate;
        size_t before = std::min(size_t(at), spoken.samples.size() - 2);
        double after = at - double(before);
        samples[i] = gain * ((1 - after) * spoken.samples[before] + after * spoken.samples[before + 1]);
    }
    return samples;
}

TEST(SpeechPauses, NoCutFallsInsideAWordInLoudOrQuietPassagesOverRoomNoise) {
    // Loud passages, then the same a fifth as loud, as a speaker turning away.
    std::vector<double> clean;
    for (double gain : {1.0, 0.2})
        for (const std::string& passage : timingPassages()) {
            std::vector<double> spoken = at16kHz(speak(passage), gain);
            clean.insert(clean.end(), spoken.begin(), spoken.end());
        }
    std::mt19937 random(11);
    std::normal_distribution<double> room(0, 300);  // about -40 dB of full scale
    std::vector<std::int16_t> heard(clean.size());
    for (size_t i = 0; i < clean.size(); ++i)
        heard[i] = std::int16_t(std::clamp(clean[i] + room(random), -32767.0, 32767.0));

    std::vector<speech::Segment> segments = speech::speechSegments(heard);
    ASSERT_GE(segments.size(), 3u);
    const size_t margin = speech::sampleRate / 50;  // 20 ms either side
    for (size_t i = 1; i < segments.size(); ++i) {
        size_t cut = segments[i].covered.begin;
        double loudest = 0;
        for (size_t at = cut - margin; at < std::min(cut + margin, clean.size()); ++at)
            loudest = std::max(loudest, std::abs(clean[at]));
        EXPECT_LT(loudest, 30) << "cut at " << double(cut) / speech::sampleRate << " s";
    }
}

// The audio of a passage without the synthesiser's silence before and after.
std::vector<double> trimmed(std::vector<double> samples) {
    auto loud = [](double sample) { return std::abs(sample) >= 30; };
    samples.erase(std::find_if(samples.rbegin(), samples.rend(), loud).base(), samples.end());
    samples.erase(samples.begin(), std::find_if(samples.begin(), samples.end(), loud));
    return samples;
}

// Two recordings joined with 0.3 s between them, the second of another voice
// through a muffled microphone in a noisier room, each with its own longer
// sentence pauses: the cut falls in the joint, so no segment hears both.
TEST(SpeechPauses, RecordingsJoinedAcrossAShortPauseAreCutAtTheJoint) {
    const std::vector<std::string>& passages = timingPassages();
    std::vector<double> first = trimmed(at16kHz(speak(passages[0]), 1)), second;
    for (size_t i = 1; i < passages.size(); ++i) {
        std::vector<double> spoken = trimmed(at16kHz(speak(passages[i], "en-us+f3"), 1));
        second.insert(second.end(), spoken.begin(), spoken.end());
        second.resize(second.size() + speech::sampleRate / 2);
    }
    for (int pass = 0; pass < 2; ++pass) {
        double smoothed = 0;  // one-pole low-pass
        for (double& sample : second) sample = smoothed = 0.9 * smoothed + 0.1 * sample;
    }
    std::vector<double> clean = first;
    clean.resize(first.size() + speech::sampleRate * 3 / 10);
    clean.insert(clean.end(), second.begin(), second.end());

    std::mt19937 random(5);
    std::normal_distribution<double> near(0, 30), far(0, 100);
    const size_t joint = first.size() + speech::sampleRate * 3 / 20;
    std::vector<std::int16_t> heard(clean.size());
    for (size_t i = 0; i < clean.size(); ++i)
        heard[i] = std::int16_t(std::clamp(clean[i] + (i < joint ? near(random) : far(random)), -32767.0, 32767.0));

    std::vector<speech::Segment> segments = speech::speechSegments(heard);
    bool cutAtJoint = false;
    for (size_t i = 1; i < segments.size(); ++i) {
        size_t cut = segments[i].covered.begin;
        cutAtJoint = cutAtJoint || (cut > first.size() && cut < first.size() + speech::sampleRate * 3 / 10);
    }
    EXPECT_TRUE(cutAtJoint) << segments.size() << " segments";
}

}  // namespace
