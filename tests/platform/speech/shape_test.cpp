/*
 * Checks the shape computed from a frame of samples: it separates different sounds, ignores
 * loudness, and stays at its default value for silence or too few samples.
 */
#include "platform/speech/shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Both sines scale with amplitude, so changing it alters the loudness but not the mixture, apart
// from truncation to integers.
std::vector<std::int16_t> tone(double step, double amplitude, size_t length = 160) {
    std::vector<std::int16_t> samples(length);
    for (size_t i = 0; i < length; ++i)
        samples[i] = std::int16_t(amplitude * std::sin(double(i) * step) + amplitude / 8 * std::sin(double(i) * 2.1));
    return samples;
}

double distance(const speech::FrameShape& a, const speech::FrameShape& b) {
    double sum = 0;
    for (size_t d = 0; d < a.size(); ++d) sum += std::pow((a[d] - b[d]) / speech::shapeScale, 2);
    return std::sqrt(sum);
}

TEST(FrameShape, TellsSoundsApartButNotTheirLoudness) {
    speech::FrameShape low = speech::frameShape(tone(0.3, 8000));
    // The small tolerance absorbs that truncation, which weighs more at amplitude 800 than at
    // 8000.
    EXPECT_LT(distance(low, speech::frameShape(tone(0.3, 800))), 1e-3);
    EXPECT_GT(distance(low, speech::frameShape(tone(1.4, 8000))), 0.5);
}

TEST(FrameShape, SilenceAndTooShortFramesHaveNone) {
    const speech::FrameShape none{};
    EXPECT_EQ(speech::frameShape(std::vector<std::int16_t>(160, 0)), none);
    // A frame of just shapeOrder samples is still too short.
    EXPECT_EQ(speech::frameShape(tone(0.3, 8000, speech::shapeOrder)), none);
    EXPECT_EQ(speech::frameShape({}), none);
    EXPECT_NE(speech::frameShape(tone(0.3, 8000, 40)), none);  // a last partial frame
}

}  // namespace
