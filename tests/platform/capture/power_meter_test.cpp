/*
 * Checks the meter against signals whose level can be worked out by hand: silence, a full-scale
 * constant, a sine, and input shorter than the window.
 */
#include "platform/capture/power_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr size_t window = 4800;  // 100 ms at 48 kHz

std::vector<float> sine(float amplitude, size_t count) {
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 440 * i / 48000.0));
    return samples;
}

TEST(PowerMeter, ReadsDecibelsOfTheRecentAveragePower) {
    capture::PowerMeter meter(window);
    EXPECT_EQ(meter.averagePower(), -INFINITY);  // nothing heard yet

    const std::vector<float> square(window, 1.0f);
    meter.add(square.data(), square.size());
    EXPECT_NEAR(meter.averagePower(), 0.0, 1e-4);

    // At 440 Hz a window holds 44 whole cycles, so its mean power is exactly 0.5 * 0.5 / 2 =
    // 0.125.
    const std::vector<float> half = sine(0.5f, 3 * window);  // RMS 0.3536: -9.03 dB
    meter.add(half.data(), half.size());
    EXPECT_NEAR(meter.averagePower(), -9.031, 0.01);

    const std::vector<float> silence(window, 0.0f);
    meter.add(silence.data(), silence.size());
    EXPECT_EQ(meter.averagePower(), -INFINITY);  // only the last window counts
}

TEST(PowerMeter, AveragesWhatItHasBeforeTheWindowFills) {
    capture::PowerMeter meter(window);
    // Power 1e-6 averaged over the 100 samples heard is -60 dB; spread over all 4800 it would read
    // about -76.8.
    const std::vector<float> quiet(100, 0.001f);  // -60 dB
    meter.add(quiet.data(), quiet.size());
    EXPECT_NEAR(meter.averagePower(), -60.0, 1e-3);
}

}  // namespace
